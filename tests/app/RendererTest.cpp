/*
 * Runs the built program in its --render and --check modes on generated configs and checks what it
 * produces. The outputs checked are per-meter JSON value lines, PNG pixels, exit statuses and
 * real-time counter sampling. TextMeter builds one numbered Source and Output pair, plus a Meter
 * section when a name is given, and each test joins these after a Project section. With --now, a
 * virtual clock plus --frames and --step makes time-based values repeatable. Without it, frames
 * are taken in real time, and one test checks this by sending bytes over loopback between two
 * frames.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include "AppTestSupport.h"

using namespace vantorel::testing;

namespace {

// `n` numbers all the sections it writes. `source` holds the collector keys and `outputKeys` the
// placement and text. Every text output uses DejaVu Sans.
std::string TextMeter(int n, const std::string& source, const std::string& outputKeys,
                      const std::string& name = "") {
    std::string s = "[Source " + std::to_string(n) + "]\n" + source + "\n[Output " +
                    std::to_string(n) + "]\nType=TTextOutput\nFontName=DejaVu Sans\n" + outputKeys + "\n";
    if (!name.empty()) s += "[Meter " + std::to_string(n) + "]\nName=" + name + "\n";
    return s;
}

TEST(Renderer, ValuesFollowTheVirtualClock) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/clock.ini",
        "[Project]\nProjectName=Clocks\nWidth=200\nHeight=60\nInterval=1000\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=yyyy-mm-dd hh:nn:ss",
                  "Left=0\nTop=0\nRight=200\nBottom=20\nText=Now: %v", "Local") +
        TextMeter(1, "Type=TDateTimeCollector\nConfig=hh:nn\nTimeZone=America/New_York",
                  "Left=0\nTop=20\nRight=200\nBottom=40\nText=NY \"%v\"\nUpdateInterval=2000",
                  "NY"));
    // The time zone is given to the child as Europe/Berlin. The virtual clock starts one second
    // before Berlin's clocks go forward, and three frames are taken at the project interval of
    // 1000 ms.
    RunResult r = RunVantorel({"--render", config, "--now", "2026-03-29 01:59:59", "--frames",
                               "3", "--values"},
                              "TZ=Europe/Berlin");
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = Lines(r.out);
    // 2 meters times 3 frames gives 6 lines, in frame order: the even lines are Local and the odd
    // lines are NY.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0],
              R"({"frame":0,"index":0,"name":"Local","group":"Clocks","type":"TTextOutput",)"
              R"("value":"2026-03-29 01:59:59","text":"Now: 2026-03-29 01:59:59"})");
    // One second later Berlin has moved its clocks forward an hour.
    EXPECT_NE(lines[2].find(R"("value":"2026-03-29 03:00:00")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find(R"("value":"2026-03-29 03:00:01")"), std::string::npos) << lines[4];
    // New York (already on summer time) keeps its value between its fetches every 2 s.
    EXPECT_NE(lines[1].find(R"("value":"20:59","text":"NY \"20:59\"")"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[3].find(R"("value":"20:59")"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find(R"("value":"21:00")"), std::string::npos) << lines[5];
}

TEST(Renderer, StaticLayerStaysUnderTheMeters) {
    TempFolder dir;
    // OffsetX and OffsetY shift the layout, so Left=100 and Top=100 land on pixel (0,0) of the 60
    // x 40 image.
    const std::string config = dir.Write("Configs/layers.ini",
        "[Project]\nWidth=60\nHeight=40\nOffsetX=100\nOffsetY=100\n" +
        TextMeter(0, "Type=TNullCollector",
                  "Left=100\nTop=100\nRight=160\nBottom=140\nText=%sp\nAddBackground=1\n"
                  "Background=FF0000FF\nAddBorder=1\nBorderColor=FFFFFF00") +
        TextMeter(1, "Type=TTextOnlyCollector",
                  "Left=130\nTop=100\nRight=160\nBottom=140\nText=%sp\nAddBackground=1\n"
                  "Background=80FF0000"));
    const std::string png = dir / "out.png";
    RunResult r = RunVantorel({"--render", config, "--frames", "3", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    ASSERT_EQ(img.width, 60);
    ASSERT_EQ(img.height, 40);
    // The null meter's blue, without its border, on every frame.
    EXPECT_EQ(img.At(10, 20), 0xFF0000FFu);
    EXPECT_EQ(img.At(1, 1), 0xFF0000FFu);
    // Half-transparent red merged onto opaque blue: opaque, about halfway.
    const uint32_t mix = img.At(45, 20);
    EXPECT_EQ(mix >> 24, 0xFFu);
    EXPECT_NEAR(int((mix >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(int(mix & 0xFF), 127, 2);
}

// The second meter has empty text in half-transparent green, so any drawn pixel that is not green
// counts as `other`.
TEST(Renderer, TextIsDrawnInItsColour) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/text.ini",
        "[Project]\nWidth=120\nHeight=40\n" +
        TextMeter(0, "Type=TTextOnlyCollector",
                  "Left=0\nTop=0\nRight=120\nBottom=40\nText=WWWW\nFontSize=20\nColor=FF00FF00") +
        TextMeter(1, "Type=TTextOnlyCollector",
                  "Left=0\nTop=0\nRight=120\nBottom=40\nText=\nColor=8000FF00"));
    const std::string png = dir / "text.png";
    RunResult r = RunVantorel({"--render", config, "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    int solid = 0, partial = 0, other = 0;
    for (uint32_t p : img.argb) {
        // Fully transparent pixels carry no colour that can be checked, so they are skipped.
        if ((p >> 24) == 0) continue;
        if ((p & 0xFFFFFF) != 0x00FF00) ++other;
        else if ((p >> 24) == 0xFF) ++solid;
        else ++partial;
    }
    EXPECT_GT(solid, 50);    // glyph cores
    EXPECT_GT(partial, 10);  // antialiased edges
    EXPECT_EQ(other, 0);     // every drawn pixel is green
}

TEST(Renderer, MathsCyclesAndBadInputEnd) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/cycle.ini",
        "[Project]\nWidth=100\nHeight=40\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=s",
                  "Right=100\nBottom=20\nText=%v\nAllowMaths=1\nMathsString=G_B+1\n[Meter 0]\nName=A\nGroup=G") +
        TextMeter(1, "Type=TDateTimeCollector\nConfig=s",
                  "Top=20\nRight=100\nBottom=40\nText=%v\nAllowMaths=1\nMathsString=G_A*2\n"
                  "[Meter 1]\nName=B\nGroup=G"));
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:07", "--values"});
    ASSERT_EQ(r.status, 0) << r.out;
    // A = B + 1 where B's own read of A counts as 0: B = 0 * 2, A = 1; then B = A * 2 = 2.
    EXPECT_NE(r.out.find(R"("name":"A","group":"G","type":"TTextOutput","value":"1")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("name":"B","group":"G","type":"TTextOutput","value":"2")"), std::string::npos) << r.out;

    // A missing config file exits with 1. Zero frames, an unknown option, an unreadable --now and
    // a missing config argument exit with 2.
    EXPECT_EQ(RunVantorel({"--render", dir / "none.ini"}).status, 1);
    EXPECT_EQ(RunVantorel({"--render", config, "--frames", "0"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render", config, "--bogus"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render", config, "--now", "yesterday"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render"}).status, 2);
}

TEST(Renderer, ValuesAreWhatEachMeterPainted) {
    // C's maths work out A again, which works out B again while A is open: B's second value
    // is 0, but B painted 2.
    TempFolder dir;
    const std::string config = dir.Write("Configs/paint.ini",
        "[Project]\nWidth=100\nHeight=60\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=s",
                  "Right=100\nBottom=20\nText=%v\nAllowMaths=1\nMathsString=G_B+1\n[Meter 0]\nName=A\nGroup=G") +
        TextMeter(1, "Type=TDateTimeCollector\nConfig=s",
                  "Top=20\nRight=100\nBottom=40\nText=%v\nAllowMaths=1\nMathsString=G_A*2\n"
                  "[Meter 1]\nName=B\nGroup=G") +
        TextMeter(2, "Type=TDateTimeCollector\nConfig=s",
                  "Top=40\nRight=100\nBottom=60\nText=%v\nAllowMaths=1\nMathsString=G_A\n"
                  "[Meter 2]\nName=C\nGroup=G"));
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:07", "--values"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = Lines(r.out);
    // One frame of three meters, so three lines.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find(R"("name":"A","group":"G","type":"TTextOutput","value":"1","text":"1")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("name":"B","group":"G","type":"TTextOutput","value":"2","text":"2")"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("name":"C","group":"G","type":"TTextOutput","value":"1")"), std::string::npos) << lines[2];
}

TEST(Renderer, WithNowNothingWaits) {
    // Frames an hour apart on the virtual clock; waiting for them would take two hours.
    TempFolder dir;
    const std::string config = dir.Write("Configs/hours.ini",
        "[Project]\nWidth=100\nHeight=20\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=hh:nn", "Right=100\nBottom=20\nText=%v"));
    // A step of 3600000 ms is one hour, so frame 2 reads 02:00.
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:00", "--frames", "3",
                               "--step", "3600000", "--values"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[2].find(R"("value":"02:00")"), std::string::npos) << lines[2];
}

// Sends `bytes` from one 127.0.0.1 socket to another and reads them all.
bool SendOverLoopback(size_t bytes) {
    // Binds port 0 on loopback and reads the chosen port back with getsockname, so the sender can
    // connect to it.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0) close(listener);
        return false;
    }
    int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // 5 s send and receive timeouts make a stalled transfer end with a short count instead of
    // blocking the test.
    timeval limit{5, 0};
    setsockopt(sender, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool ok = connect(sender, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int receiver = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    // Only one connection is needed, so the listener is closed after a single accept.
    close(listener);
    size_t received = 0;
    std::thread reader;
    if (receiver >= 0) {
        setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // A separate thread drains the receiver while this thread sends, so the sender never
        // blocks on full socket buffers.
        reader = std::thread([&] {
            std::vector<char> buf(65536);
            while (received < bytes) {
                ssize_t n = recv(receiver, buf.data(), buf.size(), 0);
                if (n <= 0) break;
                received += size_t(n);
            }
        });
        std::vector<char> chunk(65536, 'v');
        for (size_t sent = 0; sent < bytes;) {
            // 64 KiB chunks, with the last one cut to what is left.
            ssize_t n = send(sender, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        reader.join();
        close(receiver);
    }
    close(sender);
    // True only when every byte arrived. Any setup or send failure gives false.
    return received == bytes;
}

TEST(Renderer, FramesAreStepApartInRealTime) {
    // The loopback's received bytes per second, while 8 MiB cross it between two frames.
    TempFolder dir;
    const std::string config = dir.Write("Configs/lo.ini",
        "[Project]\nWidth=100\nHeight=20\n" +
        TextMeter(0, "Type=TPerfmonCollector\nPath=\\Network Interface(lo)\\Bytes Received/sec",
                  "Right=100\nBottom=20\nText=%v"));
    // Fixes the child's locale, time zone and settings path, and asks for two frames 1000 ms
    // apart.
    std::string cmd = "env LC_ALL=C TZ=UTC VANTOREL_SETTINGS=/nonexistent/vantorel-test.ini '" VANTOREL_BINARY
                      "' --render '" + config + "' --frames 2 --step 1000 --values";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char line[4096];
    std::vector<std::string> lines;
    // 8u << 20 is 8388608 bytes, which is 8 MiB.
    const size_t kBytes = 8u << 20;
    bool sent = false;
    auto firstSeen = std::chrono::steady_clock::now();
    while (fgets(line, sizeof line, p)) {
        lines.emplace_back(line);
        // The transfer starts as soon as the first frame's line arrives, so it falls between the
        // two samples.
        if (lines.size() == 1) {
            firstSeen = std::chrono::steady_clock::now();
            sent = SendOverLoopback(kBytes);
        }
    }
    const double between =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - firstSeen).count();
    ASSERT_EQ(pclose(p), 0);
    ASSERT_TRUE(sent);
    ASSERT_EQ(lines.size(), 2u);
    // A rate needs two samples.
    EXPECT_NE(lines[0].find(R"("value":"[Error]")"), std::string::npos) << lines[0];
    const size_t at = lines[1].find(R"("value":")");
    ASSERT_NE(at, std::string::npos) << lines[1];
    // at + 9 skips the nine characters of "value":" and stod reads the number up to the closing
    // quote.
    const double rate = std::stod(lines[1].substr(at + 9));
    // The bytes sent crossed the loopback between the two samples, which were about `between`
    // seconds apart; other traffic only adds. Half of it allows for a send that a loaded
    // machine stretches past the second sample. Frames made back to back read 0 here.
    EXPECT_GE(rate, double(kBytes) / std::max(between, 1.0) * 0.5) << lines[1] << " " << between;
}

}  // namespace

namespace {

TEST(Checker, ListsCounterPathsThatNothingProvides) {
    TempFolder dir;
    // The first meter lists three counter paths separated by tabs. The check must exit with 1,
    // name only the paths nothing provides, and leave out the two that are provided.
    const std::string config = dir.Write("Configs/counters.ini",
        "[Project]\nWidth=100\nHeight=40\n" +
        TextMeter(0, "Type=TPerfmonCollector\nPath=\\Processor(_Total)\\% Privileged Time\t"
                     "\\GPU Engine(*)\\Utilization Percentage\t\\Memory\\Commit Limit",
                  "Right=100\nBottom=20\nText=%v") +
        TextMeter(1, "Type=TPerfmonCollector\nPath=\\Memory\\Pool Paged Bytes",
                  "Top=20\nRight=100\nBottom=40\nText=%v"));
    RunResult r = RunVantorel({"--check", config});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("unprovided counter: meter 0: \\GPU Engine(*)\\Utilization Percentage"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unprovided counter: meter 1: \\Memory\\Pool Paged Bytes"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Privileged"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Commit Limit"), std::string::npos) << r.out;
}

}  // namespace
