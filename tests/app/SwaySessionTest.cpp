// The headless-sway harness itself, proven with a plain Wayland client of its own (the probe in
// tests/helpers), so the Wayland tests of the program rest on something known to work.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "SwaySession.h"

using namespace vantorel::testing;

namespace {

constexpr uint32_t kRed = 0xC03020, kGreen = 0x20C040;

uint32_t Rgb(const Image& img, int x, int y) {
    return img.At(x, y) & 0xffffff;
}

// Each channel within `tolerance`: a fractional scale filters the edges of a surface.
bool Near(uint32_t rgb, uint32_t want, int tolerance = 8) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 0xff) - int((want >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// The processes whose process group is `group` (the group a session child leads).
std::set<pid_t> GroupMembers(pid_t group) {
    std::set<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const pid_t pid = atoi(entry.path().filename().c_str());
        if (pid > 0 && getpgid(pid) == group) pids.insert(pid);
    }
    return pids;
}

// Whether `lines` come in this order in `log` (other lines may come between).
bool InOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& line : lines) {
        at = log.find(line + "\n", at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

bool Alive(pid_t pid) {
    // A zombie is dead; /proc still lists it until its parent reaps it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class SwaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SwaySession::Available()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
#ifndef VANTOREL_WAYLAND_PROBE
        GTEST_SKIP() << "the probe client needs libwayland-client and wayland-scanner";
#endif
        ASSERT_TRUE(sway_.Start()) << sway_.Error();
    }

    TempFolder dir_;
    SwaySession sway_{dir_};
};

#ifdef VANTOREL_WAYLAND_PROBE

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
    for (const std::string& entry :
         {"WAYLAND_DISPLAY=" + sway_.WaylandDisplay(), "SWAYSOCK=" + sway_.SwaySock(),
          "XDG_RUNTIME_DIR=" + dir_.Path().string(), "HOME=" + dir_.Path().string(),
          std::string("LC_ALL=C"), std::string("EXTRA=1"), std::string("TZ=Europe/Berlin")})
        EXPECT_NE(out.find("\n" + entry + "\n"), std::string::npos) << entry << "\n" << out;
    EXPECT_EQ(out.find("\nTZ=UTC\n"), std::string::npos) << "a later entry replaces the default";
    EXPECT_EQ(out.find("\nDISPLAY="), std::string::npos) << "nothing of an X desktop leaks in";

    struct stat st {};
    ASSERT_EQ(stat(dir_.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, sway_.Uid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SwaySessionTest, InstalledProgramRunsAsTheSessionUser) {
    const std::string program = sway_.InstallProgram();
    auto& run = sway_.Launch({program, "--version"}, {}, "version.txt");
    EXPECT_EQ(run.WaitEnd(std::chrono::seconds(30)), 0) << sway_.ReadFile("version.txt");
    EXPECT_NE(sway_.ReadFile("version.txt").find(VANTOREL_VERSION_FOR_TESTS), std::string::npos)
        << sway_.ReadFile("version.txt");
}

TEST_F(SwaySessionTest, ToplevelsAreTiledInTheTreeAndOnTheScreen) {
    const SwayRect screen{0, 0, SwaySession::kWidth, SwaySession::kHeight};
    EXPECT_EQ(sway_.OutputRect(), screen);
    EXPECT_EQ(sway_.UsableArea(), screen);

    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red")) << sway_.Tree();
    EXPECT_TRUE(WaitFor([&] { return sway_.WindowRect("probe-red") == screen; })) << sway_.Tree();

    // A second window splits the output side by side.
    sway_.LaunchProbe("probe-green", kGreen, "green.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-green")) << sway_.Tree();
    const SwayRect left{0, 0, 320, 480}, right{320, 0, 320, 480};
    ASSERT_TRUE(WaitFor([&] {
        return sway_.WindowRect("probe-red") == left && sway_.WindowRect("probe-green") == right;
    })) << sway_.Tree();

    Image img;
    EXPECT_TRUE(sway_.WaitForScreen(
        [&](const Image& i) {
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
    EXPECT_EQ(sway_.ReadFile("green.log").find("press left 80 300"), std::string::npos);
}

TEST_F(SwaySessionTest, TheVirtualPointerMovesAndClicksLikeAMouse) {
    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red"));
    ASSERT_TRUE(sway_.DeviceMove(300, 200));
    ASSERT_TRUE(sway_.DevicePress());
    ASSERT_TRUE(sway_.DeviceMove(310, 220));
    ASSERT_TRUE(sway_.DeviceRelease());
    EXPECT_TRUE(sway_.WaitForLog("red.log", "release left 310 220\n")) << sway_.ReadFile("red.log");
    EXPECT_TRUE(InOrder(sway_.ReadFile("red.log"),
                        {"press left 300 200", "motion 310 220", "release left 310 220"}))
        << sway_.ReadFile("red.log");
    EXPECT_FALSE(sway_.DeviceMove(-1, 0)) << "outside the layout";
}

TEST_F(SwaySessionTest, OutputScaleScalesTheScreenshot) {
    sway_.LaunchProbe("probe-red", kRed, "red.log");
    ASSERT_TRUE(sway_.WaitForWindow("probe-red"));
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
    EXPECT_EQ(img.height, 2 * SwaySession::kHeight);
}

TEST(SwaySessionEndTest, EveryProcessEndsWithTheSession) {
    if (!SwaySession::Available()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
    TempFolder dir;
    std::set<pid_t> started;
    {
        SwaySession sway(dir);
        ASSERT_TRUE(sway.Start()) << sway.Error();
        auto& probe = sway.LaunchProbe("probe-red", kRed, "red.log");
        ASSERT_TRUE(sway.WaitForWindow("probe-red"));
        // A client that leaves a child of its own behind when it is told to end.
        auto& parent = sway.Launch({"sh", "-c", "sleep 300 & echo started; wait"}, {}, "sh.log");
        ASSERT_TRUE(sway.WaitForLog("sh.log", "started"));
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
        ASSERT_GE(started.size(), 5u); // sway, its background, the pointer, probe, sh, sleep
    }
    for (const pid_t pid : started) EXPECT_FALSE(Alive(pid)) << pid;
}

#endif

} // namespace
