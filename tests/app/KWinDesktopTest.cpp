// The Wayland host on KWin (virtual screen, software rendering): KWin places layer surfaces by
// its own reading of the protocol and offers fractional scales. What the client asked for and
// what KWin answered are read from the client's protocol log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>

#include "AppTestSupport.h"
#include "KWinSession.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

// One coloured text meter filling a 200 x 100 window (at 96 dpi) placed at (x, y).
std::string Config(int x, int y) {
    return "[Project]\nWidth=200\nHeight=100\nOffsetX=" + std::to_string(x) +
           "\nOffsetY=" + std::to_string(y) +
           "\nInterval=1000\n[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\n"
           "Text=%sp\nLeft=0\nTop=0\nRight=200\nBottom=100\nAddBackground=1\n"
           "Background=FF2040C0\n";
}

// The last two numbers `pattern` (with two groups) matched; {-1, -1} when it did not.
std::pair<int, int> Last(const std::string& log, const std::string& pattern) {
    const std::regex re(pattern);
    std::pair<int, int> size{-1, -1};
    for (std::sregex_iterator it(log.begin(), log.end(), re), end; it != end; ++it)
        size = {std::stoi((*it)[1]), std::stoi((*it)[2])};
    return size;
}
// The id of the last layer surface made with this namespace ("vantorel", "vantorel-probe").
std::string LayerSurfaceId(const std::string& log, const std::string& name) {
    const std::regex made("get_layer_surface\\(new id (zwlr_layer_surface_v1@[0-9]+), [^\"]*\"" +
                          name + "\"\\)");
    std::string id;
    for (std::sregex_iterator it(log.begin(), log.end(), made), end; it != end; ++it) id = (*it)[1];
    return id;
}

// The last "width, height" a configure event of `id` gave.
std::pair<int, int> LastConfigure(const std::string& log, const std::string& id) {
    return Last(log, id + "\\.configure\\([0-9]+, ([0-9]+), ([0-9]+)\\)");
}

// The size of the last shared-memory buffer made, and where the viewport last showed it.
std::pair<int, int> LastBuffer(const std::string& log) {
    return Last(log, "create_buffer\\(new id wl_buffer@[0-9]+, [0-9]+, ([0-9]+), ([0-9]+),");
}
std::pair<int, int> LastDestination(const std::string& log) {
    return Last(log, "set_destination\\(([0-9]+), ([0-9]+)\\)");
}

class KWinDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!KWinSession::Available())
            GTEST_SKIP() << "kwin_wayland and dbus-run-session are needed";
    }
    // Every client closes the ordinary way, and the sanitizers (in that build) found nothing.
    void TearDown() override {
        if (!kwin_) return;
        for (const std::string& instance : started_) {
            if (Log(instance).find("frames presented") == std::string::npos) {
                std::vector<std::string> close{"close"};
                if (instance != "Default") close.insert(close.begin(), "i=" + instance);
                Forward(close);
            }
            EXPECT_TRUE(kwin_->WaitForLog(instance + ".log", "frames presented")) << instance;
            const std::string log = Log(instance);
            for (const char* report : {"Sanitizer", "runtime error:"})
                EXPECT_EQ(log.find(report), std::string::npos)
                    << log.substr(log.find(report), 3000);
        }
        started_.clear();
        kwin_.reset();
    }
    // A new session at this scale (ending the one before, with its clients).
    void StartKWin(double scale) {
        TearDown();
        dirs_.push_back(std::make_unique<TempFolder>());
        kwin_ = std::make_unique<KWinSession>(*dirs_.back());
        ASSERT_TRUE(kwin_->Start(scale)) << kwin_->Error();
        program_ = kwin_->InstallProgram();
    }
    // Settings of the instances: name -> extra values (one "Name=i:1\n" per line).
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& instances) {
        std::string text = "[General]\nDirPath=s:" + *dirs_.back() / "data" + "/\n";
        for (const auto& [name, values] : instances) {
            text += "[Instance " + name + "]\nConfigFile=s:" + name + ".ini\n" + values;
            kwin_->Write("data/Configs/" + name + ".ini", Config(100, 80));
        }
        kwin_->Write("settings.ini", text);
    }
    void Start(const std::string& instance) {
        std::vector<std::string> argv{program_};
        if (instance != "Default") argv.push_back("i=" + instance);
        const std::string suppressions =
            kwin_->Write("wayland-lsan.supp", "leak:libdbus-1.so\nleak:libQt6WaylandClient.so\n");
        const char* asan = getenv("ASAN_OPTIONS");
        kwin_->Launch(
            argv,
            {"WAYLAND_DEBUG=client", "VANTOREL_PRESENT_STATS=1",
             "LSAN_OPTIONS=suppressions=" + suppressions,
             std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":fast_unwind_on_malloc=0"},
            instance + ".log");
        started_.push_back(instance);
    }
    int Forward(const std::vector<std::string>& switches) {
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return kwin_->Launch(argv).WaitEnd(20s);
    }
    std::string Log(const std::string& instance) const {
        return kwin_->ReadFile(instance + ".log");
    }

    std::vector<std::unique_ptr<TempFolder>> dirs_;
    std::unique_ptr<KWinSession> kwin_;
    std::string program_;
    std::vector<std::string> started_;
};

TEST_F(KWinDesktopTest, OnTopIsALayerSurfaceWhereTheConfigPutsIt) {
    StartKWin(1);
    WriteSettings({{"Default", "WindowStatus=i:0\n"}});
    Start("Default");
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = Log("Default");
        const std::string id = LayerSurfaceId(log, "vantorel");
        return !id.empty() && LastConfigure(log, id).first > 0;
    })) << Log("Default").substr(0, 4000);
    const std::string log = Log("Default");
    const std::string id = LayerSurfaceId(log, "vantorel");
    EXPECT_EQ(LastConfigure(log, id), std::make_pair(200, 100));
    EXPECT_NE(log.find(id + ".set_layer(2)"), std::string::npos);
    // Top-left anchors, the config's place as margins.
    EXPECT_NE(log.find(id + ".set_margin(80, 0, 0, 100)"), std::string::npos);
    EXPECT_EQ(log.find(id + ".closed()"), std::string::npos);
}

// Docked at the top: KWin takes the strip out of what other layer surfaces get, as a second
// instance's probe of the usable area shows; the bar stays where it was placed.
TEST_F(KWinDesktopTest, DockedBarReservesItsStrip) {
    StartKWin(1);
    WriteSettings({{"Default", "WindowStatus=i:5\n"}, {"Plain", "WindowStatus=i:0\n"}});
    Start("Default");
    ASSERT_TRUE(kwin_->WaitForLog("Default.log", "set_exclusive_zone(100)"))
        << Log("Default").substr(0, 4000);
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = Log("Default");
        return LastConfigure(log, LayerSurfaceId(log, "vantorel")).first > 0;
    })) << Log("Default").substr(0, 4000);
    Start("Plain");
    std::pair<int, int> usable;
    EXPECT_TRUE(WaitFor([&] {
        const std::string log = Log("Plain");
        usable = LastConfigure(log, LayerSurfaceId(log, "vantorel-probe"));
        return usable == std::make_pair(KWinSession::kWidth, KWinSession::kHeight - 100);
    })) << usable.first
        << "x" << usable.second;
    const std::string log = Log("Default");
    const std::string bar = LayerSurfaceId(log, "vantorel");
    EXPECT_EQ(LastConfigure(log, bar), std::make_pair(200, 100));
    EXPECT_EQ(log.find(".closed()"), std::string::npos) << "KWin refused the bar";
}

// At 1.25 and 1.5 KWin asks for the fraction itself: the frame is drawn at the device pixels
// of that scale (the layout at 120 and 144 dpi) and shown at its logical size through the
// viewport, so nothing is scaled again.
TEST_F(KWinDesktopTest, DrawsAtFractionalScalesThroughTheViewport) {
    for (double scale : {1.25, 1.5}) {
        SCOPED_TRACE(scale);
        StartKWin(scale);
        WriteSettings({{"Default", "WindowStatus=i:0\n"}});
        Start("Default");
        const int width = int(std::lround(200 * scale)), height = int(std::lround(100 * scale));
        const std::string preferred = "preferred_scale(" + std::to_string(int(scale * 120)) + ")";
        ASSERT_TRUE(kwin_->WaitForLog("Default.log", preferred)) << Log("Default").substr(0, 4000);
        EXPECT_TRUE(WaitFor([&] {
            return LastBuffer(Log("Default")) == std::make_pair(width, height);
        })) << LastBuffer(Log("Default")).first
            << "x" << LastBuffer(Log("Default")).second;
        const std::string log = Log("Default");
        EXPECT_EQ(LastDestination(log), std::make_pair(200, 100));
        // Also the first frame, drawn at the output's whole scale before KWin named the
        // fraction: until the reload it asks for, it keeps its own size on screen.
        const std::regex destination("set_destination\\(([0-9]+), ([0-9]+)\\)");
        for (std::sregex_iterator it(log.begin(), log.end(), destination), end; it != end; ++it)
            EXPECT_EQ(it->str(), "set_destination(200, 100)");
        EXPECT_EQ(log.find(".closed()"), std::string::npos);
    }
}

} // namespace
