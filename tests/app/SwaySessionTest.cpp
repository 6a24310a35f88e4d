// The headless-sway harness itself, proven with a plain Wayland client of its own (the probe in
// tests/helpers), so the Wayland tests of the program rest on something known to work.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "SwaySession.h"

using namespace vantorel::testing;

namespace {

// The colours the probe fills its window with; the tests compare screenshot pixels against them
// through Rgb.
constexpr uint32_t kRed = 0xC03020, kGreen = 0x20C040;

// The processes whose process group is `group` (the group a session child leads).
std::set<pid_t> GroupMembers(pid_t group) {
    std::set<pid_t> pids;
    std::error_code ec;
    // With an error code the iteration stops quietly when /proc cannot be read, and the result is
    // then an empty set.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        // atoi gives 0 for entries such as "self" that are not numbers, so the pid > 0 test drops
        // them; a process that ended since the listing makes getpgid fail and is not counted.
        const pid_t pid = atoi(entry.path().filename().c_str());
        if (pid > 0 && getpgid(pid) == group) pids.insert(pid);
    }
    return pids;
}

// Whether `lines` come in this order in `log` (other lines may come between).
bool InOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& line : lines) {
        // Appending the newline requires the text to end a line, so "motion 130 10" does not match
        // "motion 130 105".
        at = log.find(line + "\n", at);
        if (at == std::string::npos) return false;
        // Moves past the match, so the next search starts at its newline. For "press left 40
        // 40\nmotion 130 105\n" the first find is at 0, at becomes 16, and the second line is
        // found at 17.
        at += line.size();
    }
    return true;
}

bool Alive(pid_t pid) {
    // A zombie is dead; /proc still lists it until its parent reaps it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The stat line is "pid (comm) state ...". comm can itself hold ')', so the last one is used,
    // and the state letter sits two characters after it. A missing file leaves the line empty,
    // which counts as not alive.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The arguments in cmdline are separated by NUL bytes; spaces make them readable in failure
    // messages.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class SwaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SwaySession::Available()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
        // The skip message ties an empty kWaylandProbe to a probe client that could not be built.
        if (!*kWaylandProbe)
            GTEST_SKIP() << "the probe client needs libwayland-client and wayland-scanner";
        ASSERT_TRUE(sway_.Start()) << sway_.Error();
    }

    // dir_ is declared before sway_, so it exists when the session is built from it and outlives
    // the session's teardown.
    TempFolder dir_;
    SwaySession sway_{dir_};
};

TEST_F(SwaySessionTest, ClientsRunAsTheSessionUserWithTheSessionEnvironment) {
    auto& shell =
        sway_.Launch({"sh", "-c", "id -u; env"}, {"EXTRA=1", "TZ=Europe/Berlin"}, "env.txt");
    ASSERT_EQ(shell.WaitEnd(std::chrono::seconds(15)), 0) << sway_.ReadFile("env.txt");
    const std::string out = sway_.ReadFile("env.txt");
    const auto lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::to_string(sway_.Uid()));
    if (geteuid() == 0) {
        EXPECT_NE(sway_.Uid(), 0u) << "sway refuses to run as root";
    }
    // Each entry has to appear as a whole line. Every env line follows the uid line, so a leading
    // newline is always there.
    for (const std::string& entry :
         {"WAYLAND_DISPLAY=" + sway_.WaylandDisplay(), "SWAYSOCK=" + sway_.SwaySock(),
          "XDG_RUNTIME_DIR=" + dir_.Path().string(), "HOME=" + dir_.Path().string(),
          std::string("LC_ALL=C"), std::string("EXTRA=1"), std::string("TZ=Europe/Berlin")})
        EXPECT_NE(out.find("\n" + entry + "\n"), std::string::npos) << entry << "\n" << out;
    // The TZ entry passed to Launch must replace the session's default TZ rather than add a second
    // one.
    EXPECT_EQ(out.find("\nTZ=UTC\n"), std::string::npos) << "a later entry replaces the default";
    EXPECT_EQ(out.find("\nDISPLAY="), std::string::npos) << "nothing of an X desktop leaks in";

    struct stat st {};
    // The session folder must belong to the session user and be closed to everyone else.
    ASSERT_EQ(stat(dir_.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, sway_.Uid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SwaySessionTest, InstalledProgramRunsAsTheSessionUser) {
    // The program is installed where the session user can run it, and its path is returned.
    const std::string program = sway_.InstallProgram();
    auto& run = sway_.Launch({program, "--version"}, {}, "version.txt");
    EXPECT_EQ(run.WaitEnd(std::chrono::seconds(30)), 0) << sway_.ReadFile("version.txt");
    EXPECT_NE(sway_.ReadFile("version.txt").find(VANTOREL_VERSION_FOR_TESTS), std::string::npos)
        << sway_.ReadFile("version.txt");
}

TEST_F(SwaySessionTest, ToplevelsAreTiledInTheTreeAndOnTheScreen) {
    const SwayRect screen{0, 0, SwaySession::kWidth, SwaySession::kHeight};
    // Output and usable area both equal the whole screen, so nothing reserves a strip of it.
    EXPECT_EQ(sway_.OutputRect(), screen);
    EXPECT_EQ(sway_.UsableArea(), screen);
    // The cursor is in no screenshot.
    ASSERT_TRUE(sway_.MoveCursor(100, 100));
    // Drawn returns an empty rect when every pixel is background.
    EXPECT_EQ(SwaySession::Drawn(sway_.Screenshot()), SwayRect{}) << "a bare background";

    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red")) << sway_.Tree();
    EXPECT_TRUE(WaitFor([&] { return sway_.WindowRect("probe-red") == screen; })) << sway_.Tree();

    // A second window splits the output side by side.
    sway_.LaunchProbe("probe-green", kGreen, "green.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-green")) << sway_.Tree();
    // Two tiled windows halve the 640-pixel width, 320 pixels each.
    const SwayRect left{0, 0, 320, 480}, right{320, 0, 320, 480};
    ASSERT_TRUE(WaitFor([&] {
        return sway_.WindowRect("probe-red") == left && sway_.WindowRect("probe-green") == right;
    })) << sway_.Tree();

    Image img;
    EXPECT_TRUE(sway_.WaitForScreen(
        [&](const Image& i) {
            // These samples are the outer corners of each half: 319 is the last column of red and
            // 320 the first of green.
            return Rgb(i, 0, 0) == kRed && Rgb(i, 319, 479) == kRed && Rgb(i, 320, 0) == kGreen &&
                   Rgb(i, 639, 479) == kGreen;
        },
        std::chrono::seconds(15), &img))
        << std::hex << Rgb(img, 0, 0) << " " << Rgb(img, 639, 479);
}

TEST_F(SwaySessionTest, CursorCommandsReachTheClientUnderTheCursor) {
    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red"));
    sway_.LaunchProbe("probe-green", kGreen, "green.log");
    ASSERT_TRUE(WaitFor([&] {
        return sway_.WindowRect("probe-green") == SwayRect{320, 0, 320, 480};
    })) << sway_.Tree();

    // Clicks are given in screen coordinates, and the probe logs surface coordinates. The green
    // window starts at x 320, so a click at 500 is logged at 180; red starts at 0, so its
    // coordinates are unchanged.
    struct Case {
        int x, y;
        const char* log;
        const char* where; // in surface coordinates
    } cases[] = {
        {100, 120, "red.log", "left 100 120\n"},
        {500, 40, "green.log", "left 180 40\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sway_.Click(c.x, c.y));
        for (const std::string what : {"press ", "release "})
            EXPECT_TRUE(sway_.WaitForLog(c.log, what + c.where))
                << what << c.x << "," << c.y << "\n"
                << sway_.ReadFile(c.log);
    }
    // A drag stays with the window it started on and tells it every step, also beyond its
    // edge.
    ASSERT_TRUE(sway_.Drag(40, 40, 400, 300, 4));
    EXPECT_TRUE(sway_.WaitForLog("red.log", "release left 400 300\n")) << sway_.ReadFile("red.log");
    EXPECT_TRUE(InOrder(sway_.ReadFile("red.log"),
                        {"press left 40 40", "motion 130 105", "motion 220 170", "motion 310 235",
                         "motion 400 300", "release left 400 300"}))
        << sway_.ReadFile("red.log");
    // 400 - 320 = 80: had the drag's end been handed to green, it would have logged this press.
    EXPECT_EQ(sway_.ReadFile("green.log").find("press left 80 300"), std::string::npos);
}

TEST_F(SwaySessionTest, TheVirtualPointerMovesAndClicksLikeAMouse) {
    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red"));
    ASSERT_TRUE(sway_.DeviceMove(300, 200));
    // The red window covers the whole output here, so screen and surface coordinates agree.
    ASSERT_TRUE(sway_.DevicePress());
    ASSERT_TRUE(sway_.DeviceMove(310, 220));
    ASSERT_TRUE(sway_.DeviceRelease());
    EXPECT_TRUE(sway_.WaitForLog("red.log", "release left 310 220\n")) << sway_.ReadFile("red.log");
    EXPECT_TRUE(InOrder(sway_.ReadFile("red.log"),
                        {"press left 300 200", "motion 310 220", "release left 310 220"}))
        << sway_.ReadFile("red.log");
    // A point left of x 0 lies outside the output layout, so the move must report failure.
    EXPECT_FALSE(sway_.DeviceMove(-1, 0)) << "outside the layout";
}

TEST_F(SwaySessionTest, OutputScaleScalesTheScreenshot) {
    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red"));
    // The loop ends at scale 1, so the output is back at its starting scale.
    for (const double scale : {2.0, 1.5, 1.0}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(sway_.SetOutputScale(scale));
        EXPECT_DOUBLE_EQ(sway_.OutputScale(), scale);
        // The layout keeps the output's size in logical pixels; the screenshot has the device
        // pixels, and the window still covers the output (at 1.5 less the last device pixel
        // of the 426.67 logical ones).
        const SwayRect logical{0, 0, int(SwaySession::kWidth / scale),
                               int(SwaySession::kHeight / scale)};
        EXPECT_TRUE(WaitFor([&] { return sway_.OutputRect() == logical; })) << sway_.Outputs();
        Image img;
        EXPECT_TRUE(sway_.WaitForScreen(
            [&](const Image& i) {
                // Near allows for colours blended by scaling. The sample sits 4 pixels in from the
                // corner because the window falls short of the last device pixel at 1.5.
                return i.width == SwaySession::kWidth && i.height == SwaySession::kHeight &&
                       Near(Rgb(i, 0, 0), kRed) && Near(Rgb(i, i.width - 4, i.height - 4), kRed);
            },
            std::chrono::seconds(15), &img))
            << img.width << "x" << img.height;
    }
}

// Sized by scale: the output mode stays, so device pixels stay 640 x 480 and only the logical
// size shrinks. The doubling case is an output whose logical size stays.
TEST_F(SwaySessionTest, ScaleTwoOnADoubledModeDoublesTheScreenshot) {
    // Doubling the mode while the scale is 2 keeps the logical size at 640 x 480, so the
    // screenshot has twice the pixels.
    ASSERT_TRUE(sway_.Command("output * mode 1280x960"));
    ASSERT_TRUE(sway_.SetOutputScale(2));
    EXPECT_TRUE(WaitFor([&] {
        return sway_.OutputRect() == SwayRect{0, 0, SwaySession::kWidth, SwaySession::kHeight};
    })) << sway_.Outputs();
    Image img;
    EXPECT_TRUE(
        sway_.WaitForScreen([&](const Image& i) { return i.width == 2 * SwaySession::kWidth; },
                            std::chrono::seconds(15), &img))
        << img.width << "x" << img.height;
    // Only the width is polled; the height of the same frame is checked afterwards.
    EXPECT_EQ(img.height, 2 * SwaySession::kHeight);
}

TEST(SwaySessionStartTest, AFolderClosedToTheSessionUserIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "only a test run as root hands the session to nobody";
    if (!SwaySession::Available()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
    TempFolder outer;
    // The outer folder belongs to root and is closed to the session user, who cannot enter it.
    chmod(outer.Path().c_str(), 0700);
    const char* tmp = getenv("TMPDIR");
    const std::string saved = tmp ? tmp : "";
    // TempFolder is pointed at outer through TMPDIR so that inner is created inside it. TMPDIR is
    // then restored at once, so later folders are not affected.
    setenv("TMPDIR", outer.Path().c_str(), 1);
    TempFolder inner;
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    SwaySession sway(inner);
    // Start must fail and name the closed folder, not the inner one that was handed in.
    EXPECT_FALSE(sway.Start());
    EXPECT_NE(sway.Error().find(outer.Path().string() + " is closed to the session's user"),
              std::string::npos)
        << sway.Error();
}

TEST(SwaySessionDrawnTest, DrawnIsTheBoxOfWhatIsNotBackground) {
    // kBackground has no alpha; an opaque alpha is added so the pixels look like screenshot
    // pixels.
    const uint32_t bg = 0xff000000u | SwaySession::kBackground;
    Image img;
    img.width = 8;
    img.height = 6;
    img.argb.assign(48, bg);
    EXPECT_EQ(SwaySession::Drawn(img), SwayRect{});
    // Pixels are stored row by row, so index y * width + x: this one is at (2,1).
    img.argb[1 * 8 + 2] = 0xff112233;
    EXPECT_EQ(SwaySession::Drawn(img), (SwayRect{2, 1, 1, 1}));
    // This pixel differs from the background only in alpha, so the box stays the same.
    img.argb[4 * 8 + 6] = 0x80000000u | SwaySession::kBackground; // alpha does not count
    EXPECT_EQ(SwaySession::Drawn(img), (SwayRect{2, 1, 1, 1}));
    img.argb[5 * 8 + 7] = 0xff000000;
    // Black at (7,5) stretches the box from x 2 to 7 and y 1 to 5, giving width 6 and height 5.
    EXPECT_EQ(SwaySession::Drawn(img), (SwayRect{2, 1, 6, 5}));
    // With black as the background, every background pixel counts as drawn, so the box is the
    // whole image.
    EXPECT_EQ(SwaySession::Drawn(img, 0x000000), (SwayRect{0, 0, 8, 6}));
}

TEST(SwaySessionEndTest, EveryProcessEndsWithTheSession) {
    if (!SwaySession::Available() || !*kWaylandProbe)
        GTEST_SKIP() << "sway, swaymsg, grim and the probe client are needed";
    TempFolder dir;
    std::set<pid_t> started;
    {
        // The inner scope ends the session through its destructor before the checks below it.
        SwaySession sway(dir);
        ASSERT_TRUE(sway.Start()) << sway.Error();
        auto& probe = sway.LaunchProbe("probe-red", kRed, "red.log");
        ASSERT_TRUE(sway.WaitForWindow("probe-red"));
        // A client that leaves a child of its own behind when it is told to end.
        auto& parent = sway.Launch({"sh", "-c", "sleep 300 & echo started; wait"}, {}, "sh.log");
        ASSERT_TRUE(sway.WaitForLog("sh.log", "started"));
        // sh and its sleep share the process group that sh leads.
        ASSERT_TRUE(WaitFor([&] { return GroupMembers(parent.Pid()).size() >= 2; }));
        for (const pid_t group : {probe.Pid(), parent.Pid()})
            for (const pid_t pid : GroupMembers(group)) started.insert(pid);
        // sway and what it started (the background client, the virtual pointer).
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const pid_t pid = atoi(entry.path().filename().c_str());
            if (pid > 0 && pid != getpid() && Alive(pid)) {
                std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
                std::string text((std::istreambuf_iterator<char>(env)), {});
                if (text.find(dir.Path().string()) != std::string::npos) started.insert(pid);
            }
        }
        std::string names;
        for (const pid_t pid : started) names += CommandLine(pid) + "\n";
        // sway, its background, the pointer, the probe, sh and sleep
        ASSERT_GE(started.size(), 6u) << names;
    }
    // Each process found while the session ran must be gone, or at most a zombie, once the session
    // has ended.
    for (const pid_t pid : started) EXPECT_FALSE(Alive(pid)) << pid << " " << CommandLine(pid);
}

} // namespace
