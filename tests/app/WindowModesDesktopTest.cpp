// The window modes on a real X server (Xvfb) under a real EWMH window manager (openbox) with a
// compositor, driven with xdotool and read back with xprop and xwininfo.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DesktopSession.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << p.x << "," << p.y;
}

// A config with one meter over the whole window; a click on it runs `touch clicked`.
std::string Config(int width, int height, int x, int y, const std::string& colour,
                   const std::string& clicked) {
    return "[Project]\nWidth=" + std::to_string(width) + "\nHeight=" + std::to_string(height) +
           "\nOffsetX=" + std::to_string(x) + "\nOffsetY=" + std::to_string(y) +
           "\nInterval=1000\n[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\n"
           "Text=%sp\nLeft=0\nTop=0\nRight=" +
           std::to_string(width) + "\nBottom=" + std::to_string(height) +
           "\nAddBackground=1\nBackground=" + colour + "\nAllowLink=1\nLink=touch \"" + clicked +
           "\"\n";
}

class WindowModesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("xprop") || !Have("xcompmgr") ||
            !Have("openbox"))
            GTEST_SKIP() << "Xvfb, xdotool, xprop, xcompmgr and openbox are needed";
        ASSERT_TRUE(desktop_.StartServer()) << "Xvfb did not start";
        ASSERT_TRUE(desktop_.StartWindowManager(OpenboxConfig())) << "openbox did not start";
        desktop_.StartCompositor();
    }
    // The manager's defaults, and a key that toggles the active window's full screen state.
    static std::string OpenboxConfig() {
        return "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
               "<keyboard><keybind key=\"F12\"><action name=\"ToggleFullscreen\"/>"
               "</keybind></keyboard></openbox_config>\n";
    }
    std::vector<std::string> Env() const { return desktop_.Env(); }
    std::string X(const std::string& cmd) const { return desktop_.X(cmd); }
    // Settings of the instances: name -> extra values (one "Name=i:1\n" per line).
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& instances) {
        std::string text = "[General]\nDirPath=s:" + dir_ / "data" + "/\n";
        for (const auto& [name, values] : instances)
            text += "[Instance " + name + "]\nConfigFile=s:" + name + ".ini\n" + values;
        dir_.Write("settings.ini", text);
    }
    void WriteConfig(const std::string& name, const std::string& text) {
        dir_.Write("data/Configs/" + name + ".ini", text);
    }
    // Starts an instance and waits for its window; its window id.
    std::string Start(const std::string& instance) {
        std::vector<std::string> argv{VANTOREL_BINARY};
        if (instance != "Default") argv.push_back("i=" + instance);
        clients_.push_back(std::make_unique<Process>(argv, Env()));
        return desktop_.WaitForWindow("--onlyvisible --name '^VantorelClient-" + instance + "$'");
    }
    std::string Forward(const std::string& switches) { return desktop_.Forward(switches); }
    Point Position(const std::string& id) const {
        const std::string info = X("xwininfo -id " + id);
        auto value = [&](const char* label) {
            const size_t at = info.find(label);
            return at == std::string::npos ? -100000 : atoi(info.c_str() + at + strlen(label));
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:")};
    }
    bool WaitPosition(const std::string& id, Point p) {
        return WaitFor([&] { return Position(id) == p; });
    }
    bool Visible(const std::string& id) const {
        return X("xwininfo -id " + id).find("IsViewable") != std::string::npos;
    }
    std::string Prop(const std::string& id, const std::string& names) const {
        return X("xprop -id " + id + " " + names);
    }
    // Drags with the left button from `from` by (dx, dy) in a few motion steps.
    void Drag(Point from, int dx, int dy) {
        X("xdotool mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) +
          " mousedown 1");
        for (int step = 1; step <= 5; ++step) {
            X("xdotool mousemove " + std::to_string(from.x + dx * step / 5) + " " +
              std::to_string(from.y + dy * step / 5));
            std::this_thread::sleep_for(30ms);
        }
        X("xdotool mouseup 1");
    }
    bool Exists(const std::string& name) const { return access((dir_ / name).c_str(), F_OK) == 0; }

    TempFolder dir_;
    DesktopSession desktop_{dir_};
    // Declared after the session: the clients end before what they run on.
    std::vector<std::unique_ptr<Process>> clients_;
};

TEST_F(WindowModesDesktopTest, EachModeShowsInTheWindowsTypeAndState) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", ""}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty()) << "no client window";
    const std::string fullArea = "0, 0, 640, 480";
    ASSERT_TRUE(WaitFor(
        [&] { return X("xprop -root _NET_WORKAREA").find(fullArea) != std::string::npos; }));
    struct {
        const char* mode;
        const char* type;
        std::vector<const char*> states, notStates;
        const char* workArea; // the first desktop's, as the strip leaves it
    } cases[] = {
        {"ontop",
         "_NET_WM_WINDOW_TYPE_UTILITY",
         {"_NET_WM_STATE_ABOVE"},
         {"_NET_WM_STATE_BELOW"},
         "0, 0, 640, 480"},
        {"pinned",
         "_NET_WM_WINDOW_TYPE_DESKTOP",
         {"_NET_WM_STATE_BELOW", "4294967295"},
         {"_NET_WM_STATE_ABOVE"},
         "0, 0, 640, 480"},
        {"absontop",
         "_NET_WM_WINDOW_TYPE_UTILITY",
         {"_NET_WM_STATE_ABOVE"},
         {"4294967295"},
         "0, 0, 640, 480"},
        {"docktop",
         "_NET_WM_WINDOW_TYPE_DOCK",
         {"4294967295"},
         {"_NET_WM_STATE_ABOVE"},
         "0, 100, 640, 380"},
        {"dockbottom", "_NET_WM_WINDOW_TYPE_DOCK", {}, {"_NET_WM_STATE_ABOVE"}, "0, 0, 640, 380"},
        {"dockleft", "_NET_WM_WINDOW_TYPE_DOCK", {}, {}, "200, 0, 440, 480"},
        {"normalwindow",
         "_NET_WM_WINDOW_TYPE_UTILITY",
         {},
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "4294967295"},
         "0, 0, 640, 480"},
    };
    long slowestMs = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(Forward(std::string("mode=") + c.mode), "0\n") << c.mode;
        const auto sent = std::chrono::steady_clock::now();
        auto shows = [&] {
            const std::string p = Prop(id, "_NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_DESKTOP");
            if (p.find(c.type) == std::string::npos) return false;
            for (const char* s : c.states)
                if (p.find(s) == std::string::npos) return false;
            for (const char* s : c.notStates)
                if (p.find(std::string(s) + ",") != std::string::npos ||
                    p.find(std::string(s) + "\n") != std::string::npos)
                    return false;
            return true;
        };
        EXPECT_TRUE(WaitFor(shows))
            << c.mode << ": " << Prop(id, "_NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_DESKTOP");
        slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - sent)
                                                  .count());
        EXPECT_TRUE(WaitFor([&] {
            return X("xprop -root _NET_WORKAREA").find(c.workArea) != std::string::npos;
        })) << c.mode
            << ": " << X("xprop -root _NET_WORKAREA");
        EXPECT_EQ(Forward(""), "0\n");
    }
    // Docked at the bottom, the window sits on the screen's bottom edge.
    Forward("mode=dockbottom");
    EXPECT_TRUE(WaitFor([&] { return Position(id).y == 380; })) << Position(id);
    RecordProperty("slowest_mode_change_ms", int(slowestMs));
    std::printf("slowest mode change seen in xprop after the sender returned: %ld ms\n", slowestMs);
}

TEST_F(WindowModesDesktopTest, ClickThroughLetsClicksReachTheWindowBeneath) {
    WriteConfig("Under", Config(300, 200, 50, 50, "FFC04020", dir_ / "under clicked"));
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "top clicked"));
    WriteSettings({{"Under", ""}, {"Default", "WindowStatus=i:0\n"}});
    ASSERT_FALSE(Start("Under").empty());
    const std::string top = Start("Default");
    ASSERT_FALSE(top.empty());
    ASSERT_TRUE(
        WaitFor([&] { return Prop(top, "_NET_WM_STATE").find("ABOVE") != std::string::npos; }));

    // Off: the meter on top takes the click (a point on both meters' text, which is what takes
    // clicks).
    X("xdotool mousemove 110 90 click 1");
    ASSERT_TRUE(WaitFor([&] { return Exists("top clicked"); }))
        << "the top window got no click; beneath: " << Exists("under clicked") << " at "
        << Position(top) << Shell("ls '" + dir_.Path().string() + "'");
    EXPECT_FALSE(Exists("under clicked"));
    unlink((dir_ / "top clicked").c_str());

    // On: the same click goes to the window beneath, also after the manager took the window
    // anew for a mode of another window type and back.
    for (const char* switches : {"clickthru=1", "mode=pinned", "mode=ontop"}) {
        ASSERT_EQ(Forward(switches), "0\n");
        if (std::string(switches) == "mode=pinned") continue; // pinned lies beneath the other
        EXPECT_TRUE(
            WaitFor([&] { return Prop(top, "_NET_WM_STATE").find("ABOVE") != std::string::npos; }));
        // The state shows before the manager has mapped the window anew: click until it is.
        EXPECT_TRUE(WaitFor([&] {
            X("xdotool mousemove 112 92 click 1");
            return WaitFor([&] { return Exists("under clicked"); }, 700ms);
        })) << switches
            << ": the click did not fall through";
        EXPECT_FALSE(Exists("top clicked")) << switches;
        unlink((dir_ / "under clicked").c_str());
    }

    // Off again: input comes back at once.
    ASSERT_EQ(Forward("clickthru=0"), "0\n");
    X("xdotool mousemove 110 90 click 1");
    EXPECT_TRUE(WaitFor([&] { return Exists("top clicked"); })) << "input did not come back";
    EXPECT_FALSE(Exists("under clicked"));
}

TEST_F(WindowModesDesktopTest, DraggingSnapsWithinTenPixelsAndNotAtEleven) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteConfig("Other", Config(100, 100, 420, 300, "FFC04020", dir_ / "other clicked"));
    WriteSettings({{"Default", "SnapToEdge=i:1\n"}, {"Other", ""}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitPosition(id, {100, 80}));
    // The left edge 10 pixels from the work area's edge snaps onto it.
    Drag({150, 130}, -90, 0);
    EXPECT_TRUE(WaitPosition(id, {0, 80})) << Position(id);
    // 11 pixels: it stays where it was dragged.
    Drag({50, 130}, 11, 0);
    EXPECT_TRUE(WaitPosition(id, {11, 80})) << Position(id);

    // Snapping to another client: its right edge comes within 10 pixels of the other's left.
    ASSERT_FALSE(Start("Other").empty());
    ASSERT_EQ(Forward("snaptoedge=0 snaptoclients=1"), "0\n");
    // Beside the other (rows 300-400, left edge 420): a right edge at 410 butts against it.
    Drag({61, 130}, 199, 220);
    EXPECT_TRUE(WaitPosition(id, {220, 300})) << Position(id);
    // A right edge at 409 is 11 pixels short: it stays.
    Drag({270, 350}, -11, 0);
    EXPECT_TRUE(WaitPosition(id, {209, 300})) << Position(id);
    // At a height where they do not overlap nothing snaps.
    Drag({259, 350}, 1, -200);
    EXPECT_TRUE(WaitPosition(id, {210, 100})) << Position(id);
}

TEST_F(WindowModesDesktopTest, AutoHiddenBarSlidesOutAndBackIn) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", "WindowStatus=i:5\nAutoHide=i:1\n"}});
    X("xdotool mousemove 600 400");
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(
        WaitFor([&] { return Prop(id, "_NET_WM_WINDOW_TYPE").find("DOCK") != std::string::npos; }));
    // Only its bottom row stays on screen, and no strip is reserved.
    EXPECT_TRUE(WaitPosition(id, {0, -99})) << Position(id);
    EXPECT_NE(X("xprop -root _NET_WORKAREA").find("0, 0, 640, 480"), std::string::npos);
    X("xdotool mousemove 50 0");
    EXPECT_TRUE(WaitPosition(id, {0, 0})) << Position(id);
    X("xdotool mousemove 600 400");
    EXPECT_TRUE(WaitPosition(id, {0, -99})) << Position(id);
}

TEST_F(WindowModesDesktopTest, HidesWhileAnotherWindowCoversTheScreen) {
    if (!Have("xlogo")) GTEST_SKIP() << "xlogo is needed";
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", "HideApp=i:1\n"}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    Process logo({"xlogo", "-geometry", "100x100+300+300"}, Env());
    std::string other;
    ASSERT_TRUE(WaitFor([&] {
        other = X("xdotool search --onlyvisible --class xlogo");
        return !other.empty();
    }));
    other = other.substr(0, other.find('\n'));
    X("xdotool windowactivate " + other);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Visible(id)) << "hidden for a small window";
    // Covering the whole monitor (as a maximised window over the panels does) hides the client;
    // leaving it shows the client again.
    X("xdotool windowmove " + other + " 0 0 windowsize " + other + " 640 480");
    EXPECT_TRUE(WaitFor([&] { return !Visible(id); })) << "not hidden";
    X("xdotool windowsize " + other + " 100 100");
    EXPECT_TRUE(WaitFor([&] { return Visible(id); })) << "not shown again";
    // The same through the window's full screen state.
    X("xdotool windowactivate --sync " + other + " key F12");
    EXPECT_TRUE(WaitFor([&] {
        return X("xprop -id " + other + " _NET_WM_STATE").find("FULLSCREEN") != std::string::npos;
    }));
    EXPECT_TRUE(WaitFor([&] { return !Visible(id); })) << "not hidden beside a full screen window";
    X("xdotool key F12");
    EXPECT_TRUE(WaitFor([&] { return Visible(id); })) << "not shown again after full screen";
}

TEST_F(WindowModesDesktopTest, DraggedPositionSurvivesReloadAndRestartWithDesignedPositionOff) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", "UseDesignedPosition=i:0\n"}});
    std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitPosition(id, {100, 80}));
    Drag({150, 130}, 120, 90);
    ASSERT_TRUE(WaitPosition(id, {220, 170})) << Position(id);
    ASSERT_EQ(Forward("reload"), "0\n");
    std::this_thread::sleep_for(300ms);
    id = X("xdotool search --onlyvisible --name '^VantorelClient-Default$'");
    id = id.substr(0, id.find('\n'));
    EXPECT_TRUE(WaitPosition(id, {220, 170})) << "after a reload: " << Position(id);
    ASSERT_EQ(Forward("close"), "0\n");
    ASSERT_TRUE(WaitFor([&] { return !clients_.back()->Running(); }));
    id = Start("Default");
    EXPECT_TRUE(WaitPosition(id, {220, 170})) << "after a restart: " << Position(id);

    // With the designed position on (the default), a reload puts it back where the config says.
    ASSERT_EQ(Forward("usedesignpos=1 reload"), "0\n");
    EXPECT_TRUE(WaitPosition(id, {100, 80})) << Position(id);
}

TEST_F(WindowModesDesktopTest, AStoredPlaceOffEveryMonitorIsBroughtBack) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", "UseDesignedPosition=i:0\nOffsetX=i:3000\nOffsetY=i:200\n"}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(WaitPosition(id, {440, 200})) << Position(id);
}

TEST_F(WindowModesDesktopTest, AMonitorThatShrinksBringsTheWindowBack) {
    if (!Have("xrandr")) GTEST_SKIP() << "xrandr is needed";
    WriteConfig("Default", Config(200, 100, 400, 100, "FF2040C0", dir_ / "clicked"));
    WriteSettings({{"Default", ""}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitPosition(id, {400, 100}));
    // The display's one monitor becomes the left half: the window is now off every monitor.
    X("xrandr --setmonitor half 320/100x480/100+0+0 screen");
    EXPECT_TRUE(WaitPosition(id, {120, 100})) << Position(id);
}

TEST_F(WindowModesDesktopTest, EnforcedOnTopComesBackAboveAnotherOnTopWindow) {
    WriteConfig("Default", Config(200, 100, 100, 80, "FF2040C0", dir_ / "clicked"));
    WriteConfig("Other", Config(200, 100, 150, 120, "FFC04020", dir_ / "other clicked"));
    WriteSettings({{"Default", "WindowStatus=i:3\n"}, {"Other", "WindowStatus=i:0\n"}});
    const std::string id = Start("Default");
    ASSERT_FALSE(id.empty());
    const std::string other = Start("Other");
    ASSERT_FALSE(other.empty());
    // The last of the manager's stacking list is the top-most window.
    auto topMost = [&] {
        const std::string list = X("xprop -root _NET_CLIENT_LIST_STACKING");
        const size_t comma = list.rfind(", ");
        const size_t hash = list.rfind("# ");
        const size_t at = comma != std::string::npos ? comma + 2 : hash + 2;
        return std::to_string(std::stoul(list.substr(at), nullptr, 16));
    };
    for (int round = 0; round < 2; ++round) {
        X("xdotool windowraise " + other);
        EXPECT_TRUE(WaitFor([&] { return topMost() == id; }))
            << "round " << round << ": " << topMost();
    }
}

} // namespace
