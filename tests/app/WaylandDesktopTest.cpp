// The Wayland host on a real compositor (headless sway, software rendering): what it shows is
// read back with grim, the window modes through sway's own replies, the pointer driven with
// sway's seat commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "AppTestSupport.h"
#include "SwaySession.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMeter = 0x2040C0;

// A config with one text meter on a coloured background at the window's top-left (about 50 x
// 20 at 96 dpi; the rest of the window is transparent); a click on it runs `touch clicked`.
std::string Config(int x, int y, const std::string& clicked,
                   const std::string& colour = "FF2040C0") {
    return "[Project]\nWidth=200\nHeight=100\nOffsetX=" + std::to_string(x) +
           "\nOffsetY=" + std::to_string(y) +
           "\nInterval=1000\n[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\n"
           "Text=%sp\nLeft=0\nTop=0\nRight=200\nBottom=100\nAddBackground=1\nBackground=" +
           colour + "\nAllowLink=1\nLink=touch \"" + clicked + "\"\n";
}

// The meter's background on the screenshot: its bounding box of pixels near kMeter.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
};
Box MeterBox(const Image& img) {
    Box b;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (Near(Rgb(img, x, y), kMeter, 4)) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

class WaylandDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SwaySession::Available()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
        ASSERT_TRUE(sway_.Start()) << sway_.Error();
        program_ = sway_.InstallProgram();
    }
    // Every client closes the ordinary way, and the sanitizers (in that build) found nothing.
    void TearDown() override {
        for (const std::string& instance : started_) {
            if (sway_.ReadFile(instance + ".log").find("frames presented") == std::string::npos) {
                std::vector<std::string> close{"close"};
                if (instance != "Default") close.insert(close.begin(), "i=" + instance);
                Forward(close);
            }
            EXPECT_TRUE(sway_.WaitForLog(instance + ".log", "frames presented")) << instance;
            const std::string log = sway_.ReadFile(instance + ".log");
            for (const char* report : {"Sanitizer", "runtime error:"})
                EXPECT_EQ(log.find(report), std::string::npos)
                    << log.substr(log.find(report), 3000);
        }
    }
    // Settings of the instances: name -> extra values (one "Name=i:1\n" per line).
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& instances) {
        std::string text = "[General]\nDirPath=s:" + dir_ / "data" + "/\n";
        for (const auto& [name, values] : instances)
            text += "[Instance " + name + "]\nConfigFile=s:" + name + ".ini\n" + values;
        sway_.Write("settings.ini", text);
    }
    void WriteConfig(const std::string& name, const std::string& text) {
        sway_.Write("data/Configs/" + name + ".ini", text);
    }
    // Starts an instance with its protocol log in "<instance>.log".
    SessionProcess& Start(const std::string& instance) {
        std::vector<std::string> argv{program_};
        if (instance != "Default") argv.push_back("i=" + instance);
        // Under the sanitizers: what Qt's Wayland plug-in (as the D-Bus library) keeps until
        // exit is not the client's; its stacks need the slow unwinder to be recognised.
        const std::string suppressions =
            sway_.Write("wayland-lsan.supp", "leak:libdbus-1.so\nleak:libQt6WaylandClient.so\n");
        const char* asan = getenv("ASAN_OPTIONS");
        SessionProcess& client = sway_.Launch(
            argv,
            {"WAYLAND_DEBUG=client", "VANTOREL_PRESENT_STATS=1",
             "LSAN_OPTIONS=suppressions=" + suppressions,
             std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":fast_unwind_on_malloc=0"},
            instance + ".log");
        if (std::find(started_.begin(), started_.end(), instance) == started_.end())
            started_.push_back(instance);
        return client;
    }
    // Sends switches to the running instance the ordinary way; its exit status.
    int Forward(const std::vector<std::string>& switches) {
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return sway_.Launch(argv).WaitEnd(20s);
    }
    Box WaitForMeter(const std::function<bool(const Box&)>& done) {
        Box box;
        sway_.WaitForScreen([&](const Image& img) { return done(box = MeterBox(img)); });
        return box;
    }
    bool Exists(const std::string& name) const { return access((dir_ / name).c_str(), F_OK) == 0; }

    TempFolder dir_;
    SwaySession sway_{dir_};
    std::string program_;
    std::vector<std::string> started_;
};

TEST_F(WaylandDesktopTest, ShowsTheMeterOnALayerSurfaceAndTheRestTransparent) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    Start("Default");
    Image img;
    ASSERT_TRUE(sway_.WaitForScreen([](const Image& i) { return !MeterBox(i).Empty(); }, 15s, &img))
        << sway_.ReadFile("Default.log").substr(0, 4000);
    const Box box = MeterBox(img);
    EXPECT_EQ(box.left, 100) << box;
    EXPECT_EQ(box.top, 80) << box;
    // Inside the window, past the meter: the desktop shows through.
    EXPECT_TRUE(Near(Rgb(img, 250, 150), SwaySession::kBackground))
        << std::hex << Rgb(img, 250, 150);
    EXPECT_TRUE(Near(Rgb(img, 90, 70), SwaySession::kBackground));
    // On top: a layer surface in the top layer, not a toplevel.
    const std::string log = sway_.ReadFile("Default.log");
    EXPECT_NE(log.find("get_layer_surface"), std::string::npos);
    EXPECT_NE(log.find("set_layer(2)"), std::string::npos);
    EXPECT_EQ(sway_.Tree().find("\"app_id\": \"vantorel\""), std::string::npos);
}

// No key can be grabbed here: hot keys go to the desktop portal, and where there is none the
// log says so once, however often the config loads.
TEST_F(WaylandDesktopTest, HotKeysWithoutAPortalAreReportedOnce) {
    std::string config = Config(100, 80, dir_ / "clicked");
    config.replace(0, 10, "[Project]\nReloadKey=Ctrl+Alt+R\n");
    WriteConfig("Default", config);
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    sway_.AddEnv("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ / "no-bus");
    Start("Default");
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "hot keys are unavailable"))
        << sway_.ReadFile("Default.log").substr(0, 2000);
    ASSERT_EQ(Forward({"reload"}), 0);
    ASSERT_TRUE(sway_.WaitForScreen([](const Image& i) { return !MeterBox(i).Empty(); }));
    ASSERT_EQ(Forward({"close"}), 0);
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "frames presented"));
    EXPECT_EQ(Count(sway_.ReadFile("Default.log"), "hot keys are unavailable"), 1u);
}

TEST_F(WaylandDesktopTest, RefreshesThatChangeNothingCommitNothing) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    Start("Default");
    ASSERT_TRUE(sway_.WaitForScreen([](const Image& i) { return !MeterBox(i).Empty(); }));
    // Several refreshes of an unchanging meter (one a second), then the counts at the close.
    std::this_thread::sleep_for(3500ms);
    ASSERT_EQ(Forward({"close"}), 0);
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "frames presented"));
    const std::string log = sway_.ReadFile("Default.log");
    const size_t line = log.rfind('\n', log.find("frames presented")) + 1;
    unsigned long long presents = 0, commits = 0;
    ASSERT_EQ(sscanf(log.c_str() + line, "vantorel: %llu frames presented, %llu commits", &presents,
                     &commits),
              2)
        << log.substr(line, 200);
    EXPECT_GE(presents, 2u);
    EXPECT_EQ(commits, 1u);
}

// A clock that changes every second, as a plain window: while its workspace is not shown the
// compositor sends no frame callbacks, and nothing more is drawn.
TEST_F(WaylandDesktopTest, NothingIsDrawnWhileTheCompositorDoesNotShowTheWindow) {
    WriteConfig("Default",
                "[Project]\nWidth=200\nHeight=60\nInterval=250\n[Source 0]\nType=TDateTimeCollector\n"
                "Config=hh:nn:ss\n[Output 0]\nType=TTextOutput\nText=%v\nFontSize=20\n"
                "Color=FFFFFFFF\nLeft=0\nTop=0\nRight=200\nBottom=60\n");
    WriteSettings({{"Default", "WindowStatus=i:2\n"}});
    Start("Default");
    ASSERT_TRUE(sway_.WaitForWindow("vantorel"));
    const auto commits = [&] { return Count(sway_.ReadFile("Default.log"), ".attach(wl_buffer"); };
    // Shown: a new frame every second.
    ASSERT_TRUE(WaitFor([&] { return commits() >= 3; })) << commits();
    ASSERT_TRUE(sway_.Command("workspace 2"));
    std::this_thread::sleep_for(500ms);
    const size_t hidden = commits();
    std::this_thread::sleep_for(3s);
    // At most the one frame committed as the workspace went.
    EXPECT_LE(commits(), hidden + 1);
    ASSERT_TRUE(sway_.Command("workspace 1"));
    EXPECT_TRUE(WaitFor([&] { return commits() > hidden + 1; })) << "no frame after showing again";
}

TEST_F(WaylandDesktopTest, DockedBarReservesItsStripBesideAPlainWindow) {
    constexpr int W = SwaySession::kWidth, H = SwaySession::kHeight;
    // Docked at each edge in turn; the other in normal mode, a toplevel sway tiles into what
    // is left. The window is 200 x 100, the meter at its top-left: the window's height is the
    // strip at the top and bottom, its width at the sides.
    struct Case {
        int mode;
        const char* edge;
        bool (*atEdge)(const Box&);
        SwayRect usable;
        int zone;
    } cases[] = {
        {5, "top", [](const Box& b) { return b.top == 0; }, {0, 100, W, H - 100}, 100},
        {6, "bottom", [](const Box& b) { return b.top == H - 100; }, {0, 0, W, H - 100}, 100},
        {7, "left", [](const Box& b) { return b.left == 0; }, {200, 0, W - 200, H}, 200},
        {8, "right", [](const Box& b) { return b.left == W - 200; }, {0, 0, W - 200, H}, 200},
    };
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteConfig("Plain", Config(300, 300, dir_ / "plain clicked"));
    bool plainStarted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        WriteSettings({{"Default", "WindowStatus=i:" + std::to_string(c.mode) + "\n"},
                       {"Plain", "WindowStatus=i:2\n"}});
        sway_.Write("Default.log", "");
        SessionProcess& client = Start("Default");
        const Box bar = WaitForMeter([&](const Box& b) { return !b.Empty() && c.atEdge(b); });
        ASSERT_TRUE(c.atEdge(bar)) << bar;
        if (!plainStarted) {
            Start("Plain");
            ASSERT_TRUE(sway_.WaitForWindow("vantorel")) << sway_.Tree();
            plainStarted = true;
        }
        EXPECT_TRUE(WaitFor([&] { return sway_.UsableArea() == c.usable; }))
            << sway_.UsableArea().x << "," << sway_.UsableArea().y << " "
            << sway_.UsableArea().width << "x" << sway_.UsableArea().height;
        const auto plain = sway_.WindowRect("vantorel");
        ASSERT_TRUE(plain);
        EXPECT_TRUE(plain->x >= c.usable.x && plain->y >= c.usable.y &&
                    plain->x + plain->width <= c.usable.x + c.usable.width &&
                    plain->y + plain->height <= c.usable.y + c.usable.height)
            << plain->x << "," << plain->y << " " << plain->width << "x" << plain->height;
        const std::string log = sway_.ReadFile("Default.log");
        EXPECT_NE(log.find("set_exclusive_zone(" + std::to_string(c.zone) + ")"),
                  std::string::npos);
        // Docked without auto-hide lies beneath the windows: the bottom layer.
        EXPECT_NE(log.find("set_layer(1)"), std::string::npos);
        ASSERT_EQ(Forward({"close"}), 0);
        // Gone before the next one starts, or that one would hand its switches to this one.
        ASSERT_EQ(client.WaitEnd(20s), 0);
        // The strip goes with the bar.
        EXPECT_TRUE(WaitFor([&] { return sway_.UsableArea() == SwayRect{0, 0, W, H}; }));
    }
}

TEST_F(WaylandDesktopTest, AutoHiddenBarSlidesThroughTheMarginWithoutAZone) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:5\nAutoHide=i:1\n"}});
    ASSERT_TRUE(sway_.MoveCursor(600, 400));
    Start("Default");
    // Slid out: only the window's bottom row (transparent) stays on the output.
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "get_layer_surface"));
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "set_margin(-99"));
    EXPECT_TRUE(sway_.WaitForScreen([](const Image& i) { return MeterBox(i).Empty(); }));
    EXPECT_EQ(sway_.UsableArea().y, 0);
    // The pointer on that row brings it in, at the output's top-left.
    ASSERT_TRUE(sway_.MoveCursor(50, 0));
    const Box shown = WaitForMeter([](const Box& b) { return !b.Empty() && b.top == 0; });
    EXPECT_EQ(shown.top, 0) << shown;
    EXPECT_EQ(shown.left, 0) << shown;
    ASSERT_TRUE(sway_.MoveCursor(600, 400));
    EXPECT_TRUE(sway_.WaitForScreen([](const Image& i) { return MeterBox(i).Empty(); }));
    // No zone: every exclusive zone the client set was 0.
    const std::string log = sway_.ReadFile("Default.log");
    EXPECT_EQ(Count(log, "set_exclusive_zone("), Count(log, "set_exclusive_zone(0)"));
}

TEST_F(WaylandDesktopTest, DraggingMovesTheLayerSurface) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    Start("Default");
    ASSERT_EQ(WaitForMeter([](const Box& b) { return b.left == 100; }).left, 100);
    ASSERT_TRUE(sway_.Drag(110, 90, 230, 170));
    const Box moved = WaitForMeter([](const Box& b) { return b.left == 220 && b.top == 160; });
    EXPECT_EQ(moved.left, 220) << moved;
    EXPECT_EQ(moved.top, 160) << moved;
}

TEST_F(WaylandDesktopTest, DraggingSnapsToAnotherInstance) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteConfig("Other", Config(100, 80, dir_ / "other clicked", "FFC04020"));
    // The other where it was dragged to: (420, 300).
    WriteSettings(
        {{"Default", "WindowStatus=i:0\nSnapToClients=i:1\nSnapToEdge=i:0\n"},
         {"Other", "WindowStatus=i:0\nUseDesignedPosition=i:0\nOffsetX=i:420\nOffsetY=i:300\n"}});
    Start("Other");
    Start("Default");
    ASSERT_TRUE(sway_.WaitForScreen([](const Image& i) {
        return MeterBox(i).left == 100 && Near(Rgb(i, 425, 305), 0xC04020, 4);
    }));
    // The window (200 wide) dragged to 211: its right edge 9 pixels short of the other's left
    // edge (420) snaps onto it.
    ASSERT_TRUE(sway_.Drag(110, 90, 221, 310));
    const Box snapped = WaitForMeter([](const Box& b) { return b.left == 220 && b.top == 300; });
    EXPECT_EQ(snapped.left, 220) << snapped;
    EXPECT_EQ(snapped.top, 300) << snapped;
}

TEST_F(WaylandDesktopTest, ClickThroughLetsClicksPass) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    Start("Default");
    ASSERT_EQ(WaitForMeter([](const Box& b) { return b.left == 100; }).left, 100);
    // Off: the meter takes the click.
    ASSERT_TRUE(sway_.Click(110, 90));
    ASSERT_TRUE(WaitFor([&] { return Exists("clicked"); })) << "no click reached the meter";
    unlink((dir_ / "clicked").c_str());
    // On: an empty input region, the click goes past.
    ASSERT_EQ(Forward({"clickthru=1"}), 0);
    ASSERT_TRUE(sway_.WaitForLog("Default.log", "set_input_region(wl_region"));
    ASSERT_TRUE(sway_.Click(112, 92));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Exists("clicked"));
    // Off again: input comes back.
    ASSERT_EQ(Forward({"clickthru=0"}), 0);
    EXPECT_TRUE(WaitFor([&] {
        sway_.Click(110, 90);
        return WaitFor([&] { return Exists("clicked"); }, 700ms);
    })) << "input did not come back";
}

// At a scale the frame is drawn at device pixels: the meter is as many screenshot pixels as
// the scale says, at the place the config gives in device pixels.
TEST_F(WaylandDesktopTest, DrawsAtTheOutputScale) {
    WriteConfig("Default", Config(100, 80, dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    // The size at 96 dpi first. Each client has ended before the next starts (else the next
    // would hand its switches to it).
    SessionProcess* client = &Start("Default");
    const Box plain = WaitForMeter([](const Box& b) { return b.left == 100; });
    ASSERT_EQ(plain.left, 100);
    ASSERT_EQ(Forward({"close"}), 0);
    ASSERT_EQ(client->WaitEnd(20s), 0);
    for (double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(sway_.SetOutputScale(scale));
        client = &Start("Default");
        // sway offers whole scales only: at 1.5 it asks for 2 and shrinks what it gets.
        const double shown = scale / std::ceil(scale) * 2;
        const int width = int(std::lround((plain.right - plain.left) * shown));
        const int height = int(std::lround((plain.bottom - plain.top) * shown));
        const Box box = WaitForMeter([&](const Box& b) {
            return std::abs(b.right - b.left - width) <= 2 &&
                   std::abs(b.bottom - b.top - height) <= 2;
        });
        EXPECT_NEAR(box.right - box.left, width, 2) << box;
        EXPECT_NEAR(box.bottom - box.top, height, 2) << box;
        // The designed place follows the DPI as every length does.
        EXPECT_NEAR(box.left, 100 * shown, 2) << box;
        EXPECT_NEAR(box.top, 80 * shown, 2) << box;
        ASSERT_EQ(Forward({"close"}), 0);
        ASSERT_EQ(client->WaitEnd(20s), 0);
    }
}

} // namespace
