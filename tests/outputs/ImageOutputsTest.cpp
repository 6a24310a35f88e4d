/*
 * Tests the two picture outputs, TImageOutput and TImageMeterOutput. Each test adds an output to a
 * MeterBench from INI-style key text, paints it, and probes pixels of the bench frame.
 * PictureFolder makes a temporary folder that acts as the install folder override and writes
 * pictures with distinct modification times, so cache checks can tell when a file was rewritten.
 * The meter tests feed the output one value per paint and read its Decodes counter and FrameCount
 * to see when pictures are decoded. PictureServer serves a picture over loopback HTTP, so
 * ImageMeterWeb can count downloads against the bench's simulated tick clock.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../graphics/PictureFixtures.h"
#include "../graphics/SurfaceChecks.h"
#include "OutputTestSupport.h"
#include "outputs/ImageMeterOutput.h"
#include "outputs/ImageOutput.h"
#include "support/InstallFolder.h"

using namespace vantorel;
using namespace vantorel::testing;
using namespace vantorel::fixtures;

namespace {

// Colours are packed with alpha in the top byte, then red, green and blue, so 0x80FF0000 is
// half-transparent red and 0 is an untouched pixel.
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kBlue = 0xFF0000FF;

// The size_t cast makes width * height multiply in size_t rather than int.
Bytes SolidPng(int width, int height, TColor32 color) {
    return MakePng(RgbaPng(width, height, std::vector<uint32_t>(size_t(width) * height, color)));
}

// A folder of pictures that is also the install folder while it lives, named absolutely or
// relative to the working folder.
class PictureFolder {
public:
    // The root name joins the process id and a per-process counter, so concurrent test processes
    // and several folders in one test get separate trees. Any leftover tree of that name is
    // removed first. With relative set, the override is the picture path relative to the working
    // folder, which DefaultPicture uses to check both forms.
    explicit PictureFolder(bool relative = false) {
        root_ = std::filesystem::temp_directory_path() /
                ("vantorel-images-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        path_ = root_ / "install" / "folder";
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(path_);
        SetInstallFolderOverride(
            relative ? std::filesystem::relative(path_, std::filesystem::current_path()).string()
                     : path_.string());
    }
    // Sets the override back to an empty string before deleting the whole tree under the root,
    // including the "install" level.
    ~PictureFolder() {
        SetInstallFolderOverride("");
        std::filesystem::remove_all(root_);
    }
    // Written with a modification time of its own, so a rewrite is always seen as one.
    std::string Write(const std::string& name, const Bytes& bytes) {
        auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // UTIME_OMIT leaves the access time as it is. The modification time is a fixed base plus a
        // per-folder counter that rises on every write, so two writes within one clock tick still
        // differ.
        timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + stamp_++, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p.string();
    }
    // Only builds the absolute path of a name in the folder and writes nothing; AlertImage uses it
    // for an absolute alert picture path.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path root_, path_;
    int stamp_ = 0;
    static inline int counter_ = 0;
};

// Right and bottom are exclusive: Rect(0, 0, 50, 50) covers 50 x 50 = 2500 pixels, as the
// stretched case expects.
std::string Rect(int l, int t, int r, int b) {
    return "Left=" + std::to_string(l) + "\nTop=" + std::to_string(t) +
           "\nRight=" + std::to_string(r) + "\nBottom=" + std::to_string(b) + "\n";
}

// ---- TImageOutput ----

TEST(ImageOutput, PlacementAlphaAndFitting) {
    PictureFolder dir;
    // A 4 x 2 picture: opaque red, green, blue, half-transparent red on the first row.
    dir.Write("four.png",
              MakePng(RgbaPng(4, 2, {kRed, kGreen, kBlue, 0x80FF0000, kRed, kRed, kRed, kRed})));
    dir.Write("wide.png", SolidPng(100, 50, kRed));
    dir.Write("four.txt", SolidPng(4, 2, kRed)); // a picture, but not by its name
    dir.Write("bad.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I'});
    struct Probe {
        int x, y;
        TColor32 color;
    };
    struct Case {
        std::string keys;
        std::vector<Probe> probes;
        // The expected CountTouched result for the frame once the output has been added.
        int touched;
    } cases[] = {
        // The picture's own size in a rectangle of the same size: pixels as they are.
        {Rect(10, 10, 14, 12) + "FilePath=four.png\n",
         {{10, 10, kRed}, {11, 10, kGreen}, {12, 10, kBlue}, {13, 10, 0x80FF0000}, {13, 11, kRed}},
         8},
        // MasterAlpha scales every pixel's alpha.
        {Rect(10, 10, 14, 12) + "FilePath=four.png\nMasterAlpha=128\n",
         {{10, 10, 0x80FF0000}, {12, 10, 0x800000FF}},
         8},
        // Stretched to the whole rectangle without MaintainAspect.
        {Rect(0, 0, 50, 50) + "FilePath=wide.png\n", {{0, 0, kRed}, {49, 49, kRed}}, 2500},
        // Fitted: 100 x 50 in 50 x 50 is 50 x 25, centred vertically (rows 12 to 36).
        {Rect(0, 0, 50, 50) + "FilePath=wide.png\nMaintainAspect=1\n",
         {{0, 12, kRed}, {49, 36, kRed}, {0, 11, 0}, {0, 37, 0}},
         50 * 25},
        // Nothing for a missing, damaged or unknown picture.
        {Rect(0, 0, 50, 50) + "FilePath=missing.png\n", {}, 0},
        {Rect(0, 0, 50, 50) + "FilePath=bad.png\n", {}, 0},
        {Rect(0, 0, 50, 50) + "\n", {}, 0}, // "Nil"
        {Rect(0, 0, 50, 50) + "FilePath=four.txt\n", {}, 0},
    };
    for (const auto& c : cases) {
        MeterBench b;
        // The probes run straight after Add with no Paint, so the picture must already be in the
        // frame once the output is added; the later Paint is expected to leave it untouched.
        auto& image = b.Add<TImageOutput>("G", "I", c.keys);
        for (const Probe& p : c.probes)
            EXPECT_EQ(b.frame.Pixel(p.x, p.y), p.color) << c.keys << p.x << "," << p.y;
        EXPECT_EQ(CountTouched(b.frame), c.touched) << c.keys;
        // A paint draws nothing at all, not even the base background.
        b.frame.Clear(0);
        image.AddBackground = true;
        image.Background = kBlue;
        image.Paint();
        EXPECT_EQ(CountTouched(b.frame), 0) << c.keys;
    }
}

TEST(ImageOutput, ColourKey) {
    PictureFolder dir;
    // Key FF00FF with tolerance 10 takes (245, 0, 245) to (255, 10, 255), whatever the alpha.
    const std::vector<uint32_t> pixels{
        Color32(245, 0, 245), Color32(255, 10, 255), Color32(250, 5, 250, 0x40),
        Color32(244, 0, 245), Color32(250, 11, 250), Color32(250, 0, 234),
    };
    dir.Write("key.png", MakePng(RgbaPng(6, 1, pixels)));
    struct Case {
        std::string keys;
        std::vector<bool> keyed;
    } cases[] = {
        {"Transparent=1\nTransparentColor=FFFF00FF\nTransparentTolerence=10\n",
         {true, true, true, false, false, false}},
        {"Transparent=1\nTransparentColor=00FF00FF\nTransparentTolerence=10\n",
         {true, true, true, false, false, false}},
        {"Transparent=1\nTransparentColor=FFFA05FA\n", {false, false, true, false, false, false}},
        {"Transparent=1\nTransparentColor=FFFA05FA\nTransparentTolerence=300\n",
         {true, true, true, true, true, true}},
        {"Transparent=0\nTransparentColor=FFFF00FF\nTransparentTolerence=10\n",
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.Add<TImageOutput>("G", "I", Rect(0, 0, 6, 1) + "FilePath=key.png\n" + c.keys);
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(b.frame.Pixel(x, 0), c.keyed[size_t(x)] ? 0u : pixels[size_t(x)])
                << c.keys << " pixel " << x;
    }
}

// Relative names get InstallFolder() prefixed as plain strings. Drive, UNC, rooted and URL forms
// (whatever the scheme's case) come back unchanged, and so do the one-letter "x" and the empty
// string.
TEST(ImageOutput, PicturePaths) {
    PictureFolder dir;
    const std::string folder = InstallFolder();
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"icons\\a.png", folder + "icons\\a.png"}, // plain concatenation
        {"a.png", folder + "a.png"},
        {"C:\\pics\\a.png", "C:\\pics\\a.png"},
        {"\\\\server\\a.png", "\\\\server\\a.png"},
        {"/usr/share/a.png", "/usr/share/a.png"},
        {"HTTP://host/a.png", "HTTP://host/a.png"},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TImageOutput::PicturePath(c.path), c.expected) << c.path;

    // Saving takes the install folder off again.
    MeterBench b;
    dir.Write("pics/one.png", SolidPng(2, 2, kRed));
    // The backslash in the key still reaches the file written under pics/, as the red probe at (1,
    // 1) checks.
    auto& image = b.Add<TImageOutput>("G", "I", Rect(0, 0, 2, 2) + "FilePath=pics\\one.png\n");
    EXPECT_EQ(b.frame.Pixel(1, 1), kRed);
    TMemIniFile ini = TMemIniFile::FromText("");
    // The saved FilePath is the key as given, without the install folder, and Type holds the class
    // name.
    image.SaveToIni(ini, "Output 0");
    EXPECT_EQ(ini.ReadString("Output 0", "FilePath", ""), "pics\\one.png");
    EXPECT_EQ(ini.ReadString("Output 0", "Type", ""), "TImageOutput");
}

// ---- TImageMeterOutput ----

TEST(ImageMeterOutput, DecodesOnlyWhenThePathOrTheFileChanges) {
    PictureFolder dir;
    dir.Write("icons/1.png", SolidPng(4, 4, kRed));
    dir.Write("icons/2.png", SolidPng(4, 4, kGreen));
    MeterBench b;
    // The template's %v takes each value in turn, one value per paint, so the paints show 1.png
    // twice and then 2.png.
    auto& meter = b.Add<TImageMeterOutput>("G", "I", Rect(0, 0, 4, 4) + "Path=icons\\%v.png\n",
                                           {"1", "1", "2", "2", "2", "2", "2"});
    // before runs ahead of each paint to change the file. decodes is the running total expected
    // after that paint.
    struct Step {
        std::function<void()> before;
        TColor32 shown;
        int decodes;
    } steps[] = {
        {[] {}, kRed, 1},
        {[] {}, kRed, 1},   // the same path and file: drawn from the cache
        {[] {}, kGreen, 2}, // a new path
        {[] {}, kGreen, 2},
        // Rewritten with new content and a new time: read again at the next paint.
        {[&] { dir.Write("icons/2.png", SolidPng(4, 4, kBlue)); }, kBlue, 3},
        // Only a new modification time (same size) or only a new size counts too.
        {[&] { dir.Write("icons/2.png", SolidPng(4, 4, kBlue)); }, kBlue, 4},
        {[&] { dir.Write("icons/2.png", SolidPng(8, 8, kRed)); }, kRed, 5},
    };
    int n = 0;
    for (const auto& s : steps) {
        s.before();
        // The frame is cleared before each paint, so the probe sees only what this paint drew.
        b.frame.Clear(0);
        meter.Paint();
        EXPECT_EQ(b.frame.Pixel(2, 2), s.shown) << "paint " << n;
        EXPECT_EQ(meter.Decodes, s.decodes) << "paint " << n;
        ++n;
    }
}

TEST(ImageMeterOutput, FittingCroppingAndAlpha) {
    PictureFolder dir;
    dir.Write("wide.png", SolidPng(100, 50, kRed));
    // 8 x 8: left half green, right half blue.
    std::vector<uint32_t> halves(64);
    // Columns 0 to 3 of each row are green and columns 4 to 7 are blue, so the crop probes can
    // tell which part of the picture landed where.
    for (int i = 0; i < 64; ++i) halves[size_t(i)] = i % 8 < 4 ? kGreen : kBlue;
    dir.Write("halves.png", MakePng(RgbaPng(8, 8, halves)));
    struct Probe {
        int x, y;
        TColor32 color;
    };
    struct Case {
        std::string keys;
        std::vector<Probe> probes;
        int touched;
    } cases[] = {
        // 100 x 50 fitted into 50 x 50: 50 x 25, centred vertically.
        {Rect(0, 0, 50, 50) + "Path=wide.png\nMaintainAspectRatio=1\n",
         {{0, 12, kRed}, {49, 36, kRed}, {25, 11, 0}, {25, 37, 0}},
         50 * 25},
        {Rect(0, 0, 50, 50) + "Path=wide.png\n", {{0, 0, kRed}, {49, 49, kRed}}, 2500},
        // Crop, picture larger than the output: its top-left part, unscaled.
        {Rect(0, 0, 4, 4) + "Path=halves.png\nCrop=1\n", {{0, 0, kGreen}, {3, 3, kGreen}}, 16},
        // Crop, picture smaller: the rest of the output stays transparent.
        {Rect(0, 0, 12, 10) + "Path=halves.png\nCrop=1\n",
         {{3, 0, kGreen}, {4, 0, kBlue}, {7, 7, kBlue}, {8, 0, 0}, {0, 8, 0}},
         64},
        // Crop wins over MaintainAspectRatio.
        {Rect(0, 0, 12, 10) + "Path=halves.png\nCrop=1\nMaintainAspectRatio=1\n",
         {{4, 0, kBlue}, {8, 0, 0}},
         64},
        // Placement in the frame, and the master alpha.
        {Rect(20, 30, 28, 38) + "Path=halves.png\nMasterAlpha=128\n",
         {{20, 30, 0x8000FF00}, {27, 37, 0x800000FF}, {19, 30, 0}},
         64},
        // A missing picture without Default draws nothing.
        {Rect(0, 0, 8, 8) + "Path=missing.png\n", {}, 0},
        {Rect(0, 0, 8, 8) + "Path=%v\n", {}, 0}, // the install folder itself
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& meter = b.Add<TImageMeterOutput>("G", "I", c.keys);
        // Unlike TImageOutput, this output is checked after an explicit Paint.
        meter.Paint();
        for (const Probe& p : c.probes)
            EXPECT_EQ(b.frame.Pixel(p.x, p.y), p.color) << c.keys << p.x << "," << p.y;
        EXPECT_EQ(CountTouched(b.frame), c.touched) << c.keys;
    }
}

TEST(ImageMeterOutput, DefaultPicture) {
    // The same cases run with the install folder named absolutely and then relative to the working
    // folder, so DefaultName must resolve either way.
    for (bool relative : {false, true}) {
        PictureFolder dir(relative);
        dir.Write("default.png", SolidPng(4, 4, kBlue));
        dir.Write("broken.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
        dir.Write("3.png", SolidPng(4, 4, kGreen));
        struct Case {
            std::string keys;
            const char* value;
            TColor32 shown;
        } cases[] = {
            {"Default=1\nDefaultName=default.png\n", "missing", kBlue}, // no such file
            {"Default=1\nDefaultName=default.png\n", "broken", kBlue},  // cannot be read
            {"Default=1\nDefaultName=default.png\n", "3", kGreen},
            {"Default=0\nDefaultName=default.png\n", "missing", 0},
            {"Default=0\nDefaultName=default.png\n", "broken", 0},
            {"Default=1\nDefaultName=gone.png\n", "missing", 0},
        };
        for (const auto& c : cases) {
            MeterBench b;
            auto& meter = b.Add<TImageMeterOutput>(
                "G", "I", Rect(0, 0, 4, 4) + "Path=%v.png\n" + c.keys, {c.value});
            meter.Paint();
            EXPECT_EQ(b.frame.Pixel(1, 1), c.shown) << c.keys << c.value << relative;
            // Later paints of the same files decode nothing more.
            const int decodes = meter.Decodes;
            b.frame.Clear(0);
            meter.Paint();
            EXPECT_EQ(b.frame.Pixel(1, 1), c.shown) << c.keys << c.value << relative;
            EXPECT_EQ(meter.Decodes, decodes) << c.keys << c.value << relative;
        }
    }
}

TEST(ImageMeterOutput, AlertImage) {
    PictureFolder dir;
    dir.Write("normal.png", SolidPng(4, 4, kGreen));
    dir.Write("hot-90.png", SolidPng(4, 4, kRed));
    MeterBench b;
    // Value 90 is above 80, so the alert fires on the second paint only. Its picture path becomes
    // hot-90.png, drawn at alpha 128, which gives 0x80FF0000.
    auto& meter = b.Add<TImageMeterOutput>(
        "G", "I",
        Rect(0, 0, 4, 4) +
            "Path=normal.png\nAllowAlertValue=1\nNumberOfAlertValues=1\n"
            // The output's own alert keys are overwritten by the firing alert's.
            "AlertImageFile=unused.png\nAlertImageAlpha=10\n"
            "[Output Alert 0]\nAlertWhen=0\nAlertValue=80\nAlertImage=" +
            (dir / "hot-%v.png") + "\nAlertImageAlpha=128\n",
        {"50", "90", "60"});
    const TColor32 expected[] = {kGreen, 0x80FF0000, kGreen};
    for (TColor32 shown : expected) {
        b.frame.Clear(0);
        meter.Paint();
        EXPECT_EQ(b.frame.Pixel(1, 1), shown);
    }
    // Three decodes for three paints: normal.png is decoded again on the third paint after the
    // alert picture was shown.
    EXPECT_EQ(meter.Decodes, 3);
}

// Frames of one colour each, red, green and blue.
Bytes ThreeFrameGif() {
    std::vector<GifColorType> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    std::vector<GifFrameSpec> frames;
    for (int i = 0; i < 3; ++i) {
        GifFrameSpec f;
        f.Width = f.Height = 4;
        // Frame i fills all 16 pixels with palette index i, so the frames show red, green and blue
        // in that order. Disposal 1 leaves each frame in place under the GIF rules.
        f.Disposal = 1;
        f.Indices = Bytes(16, uint8_t(i));
        frames.push_back(f);
    }
    return MakeGif(4, 4, palette, frames);
}

TEST(ImageMeterOutput, AnimatedGifLoops) {
    PictureFolder dir;
    dir.Write("spin.gif", ThreeFrameGif());
    const TColor32 r = kRed, g = kGreen, b = kBlue;
    struct Case {
        std::string keys;
        std::vector<TColor32> shown; // one a paint
    } cases[] = {
        {"", {r, g, b, r, g, b, r, g}},
        // Twice, then it stops on the last frame.
        {"LoopNTimes=1\nNumLoops=2\n", {r, g, b, r, g, b, b, b, b}},
        // Twice, then it stops on the first frame.
        {"LoopNTimes=1\nNumLoops=2\nShowFirstFrameAsLast=1\n", {r, g, b, r, g, b, r, r, r}},
        {"LoopNTimes=1\nNumLoops=1\n", {r, g, b, b, b}},
        {"LoopNTimes=1\nNumLoops=0\n", {r, r, r}},
        // Fitted frames: the same steps.
        {"MaintainAspectRatio=1\n", {r, g, b, r}},
    };
    for (const auto& c : cases) {
        MeterBench bench;
        auto& meter =
            bench.Add<TImageMeterOutput>("G", "I", Rect(0, 0, 4, 4) + "Path=spin.gif\n" + c.keys);
        std::vector<TColor32> seen;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            bench.frame.Clear(0);
            meter.Paint();
            seen.push_back(bench.frame.Pixel(2, 2));
        }
        EXPECT_EQ(seen, c.shown) << c.keys;
        EXPECT_EQ(meter.FrameCount(), 3);
        EXPECT_EQ(meter.Decodes, 2) << c.keys; // the first frame, then all frames once
    }
}

// Serves one picture over HTTP on 127.0.0.1 and counts the requests.
class PictureServer {
public:
    // Binding with a zero port lets the system pick a free one, which getsockname reads back. The
    // thread starts last, once port_ is known.
    explicit PictureServer(Bytes body) : body_(std::move(body)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 8);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // stop_ is seen by Run within one 50 ms poll timeout, so join returns soon after.
    ~PictureServer() {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Requests() const { return requests_; }

private:
    // Serves one connection at a time. It reads until the blank line that ends the headers, the
    // client goes quiet for 2 s, or the connection closes. Every accepted connection counts as a
    // request, even one with incomplete headers. Only a request line starting "GET /pic.png " gets
    // the body; anything else gets a 404 with no body. MSG_NOSIGNAL keeps a client that hung up
    // from raising SIGPIPE.
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{fd, POLLIN, 0};
                if (poll(&c, 1, 2000) <= 0) break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            ++requests_;
            // rfind with position 0 matches only at the start, so this is a prefix test on the
            // request line.
            const bool found = request.rfind("GET /pic.png ", 0) == 0;
            std::string reply =
                found
                    ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                          "\r\nConnection: close\r\n\r\n" + std::string(body_.begin(), body_.end())
                    : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            for (size_t sent = 0; sent < reply.size();) {
                ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            close(fd);
        }
    }

    Bytes body_;
    int listen_ = -1;
    int port_ = 0;
    // Both flags are shared between the test thread and the server thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class ImageMeterWeb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The user's own settings (a proxy, say) must not steer these downloads.
        setenv("VANTOREL_SETTINGS", "/nonexistent/vantorel-test-settings.ini", 1);
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }
    // Each test gets its own server, serving a 4 x 4 green PNG.
    PictureServer server_{SolidPng(4, 4, kGreen)};
};

TEST_F(ImageMeterWeb, DownloadsOnANewAddressOrWhenARefreshIsDue) {
    struct Case {
        std::string keys;
        // Worked from the second case: UpdateWebInterval=1 downloads again once at least 60 s have
        // passed since the last download. That gives a request at 1 s, another at 61 s, none at 62
        // s, and a third at 125 s. Interval 0 downloads on every paint, and without ForceWebUpdate
        // only the first paint downloads.
        std::vector<int> requests; // after paints 1 s, 30 s, 61 s, 62 s and 125 s in
    } cases[] = {
        {"", {1, 1, 1, 1, 1}},
        {"ForceWebUpdate=1\nUpdateWebInterval=1\n", {1, 1, 2, 2, 3}},
        {"ForceWebUpdate=1\nUpdateWebInterval=0\n", {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const int before = server_.Requests();
        MeterBench b;
        auto& meter = b.Add<TImageMeterOutput>(
            "G", "I", Rect(0, 0, 4, 4) + "Path=" + server_.Url("/pic.png") + "\n" + c.keys);
        std::vector<int> requests;
        uint32_t at = 0;
        for (uint32_t second : {1u, 30u, 61u, 62u, 125u}) {
            // The clock advances by the gap since the previous paint, so the output reads the
            // absolute seconds listed above.
            b.ticks.Advance((second - at) * 1000);
            at = second;
            b.frame.Clear(0);
            meter.Paint();
            EXPECT_EQ(b.frame.Pixel(1, 1), kGreen) << c.keys << " at " << second << " s";
            requests.push_back(server_.Requests() - before);
        }
        EXPECT_EQ(requests, c.requests) << c.keys;
    }
}

// The 404 makes the output fall back to the default picture. Three paints must still cause only
// one request.
TEST_F(ImageMeterWeb, FailedDownloadsAreNotRetriedEveryPaint) {
    PictureFolder dir;
    dir.Write("default.png", SolidPng(4, 4, kBlue));
    MeterBench b;
    auto& meter = b.Add<TImageMeterOutput>("G", "I",
                                           Rect(0, 0, 4, 4) + "Path=" + server_.Url("/gone.png") +
                                               "\nDefault=1\nDefaultName=default.png\n");
    const int before = server_.Requests();
    for (int i = 0; i < 3; ++i) {
        b.frame.Clear(0);
        meter.Paint();
        EXPECT_EQ(b.frame.Pixel(1, 1), kBlue);
    }
    EXPECT_EQ(server_.Requests() - before, 1);
}

} // namespace
