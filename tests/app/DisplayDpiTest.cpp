// The display's DPI from X resources and the screen, and the desktop window that follows it.
#include "desktop/DisplayDpi.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <thread>

#include "DesktopSession.h"

using namespace vantorel;
using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

TEST(DisplayDpi, XftDpiFromResources) {
    struct Case {
        const char* resources;
        double dpi;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144.5\nXft.hinting:\t1\n", 144.5},
        {"Xft.dpi: 120", 120}, // no final newline
        {"  Xft.dpi  :  96  \r\n", 96},
        {"Xft.dpi:\t192\nXft.dpi:\t144\n", 144}, // the last one wins
        {"Xft.dpi:\tbig\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\t96x\n", 0},
        {"Xft.dpi:\n", 0},
        {"Xft.dpix:\t192\n*dpi:\t192\nXft.antialias: 1\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(XftDpi(c.resources), c.dpi) << c.resources;
}

TEST(DisplayDpi, ChoosesXftThenThePhysicalSize) {
    EXPECT_NEAR(PhysicalDpi(1080, 286), 95.9, 0.1);
    EXPECT_DOUBLE_EQ(PhysicalDpi(1080, 0), 0); // no monitor size
    EXPECT_DOUBLE_EQ(PhysicalDpi(0, 300), 0);
    EXPECT_DOUBLE_EQ(PhysicalDpi(2160, 5), 0); // nonsense
    struct Case {
        double xft, physical;
        int dpi;
    };
    const Case cases[] = {
        {192, 96, 192}, {144.4, 0, 144}, {0, 0, 96},     {0, 93, 96}, {0, 99.5, 96},  {0, 141, 144},
        {0, 190, 192},  {0, 157, 168},   {1000, 0, 480}, {10, 0, 48}, {0, 5000, 480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDisplayDpi(c.xft, c.physical), c.dpi) << c.xft << " " << c.physical;
}

TEST(DisplayDpi, NoServerMeans96) {
    DisplayDpiWatch watch(":none");
    EXPECT_EQ(watch.Dpi(), 96);
    EXPECT_EQ(watch.Fd(), -1);
    EXPECT_FALSE(watch.HandleEvents());
}

class DisplayDpiX : public ::testing::Test {
protected:
    // Xvfb of 640 x 480 that says its screen has `dpi` dots per inch (it never resets, so the
    // root window keeps its properties when its last client leaves).
    void StartServer(int dpi) {
        if (!Have("Xvfb") || !Have("xprop")) GTEST_SKIP() << "Xvfb and xprop are needed";
        ASSERT_TRUE(desktop_.StartServer({"-dpi", std::to_string(dpi)}))
            << "Xvfb did not start";
        display_ = desktop_.Display();
    }
    std::string X(const std::string& cmd) { return desktop_.X(cmd); }
    void SetResources(const std::string& text) {
        X("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER '" + text + "'");
    }
    // Handles what the server sends until the watch reports a change or 5 s pass.
    static bool WaitForChange(DisplayDpiWatch& watch) {
        for (int i = 0; i < 50; ++i) {
            pollfd p{watch.Fd(), POLLIN, 0};
            poll(&p, 1, 100);
            if (watch.HandleEvents()) return true;
        }
        return false;
    }

    TempFolder dir_;
    DesktopSession desktop_{dir_};
    std::string display_;
};

TEST_F(DisplayDpiX, FollowsXftDpiAndFallsBackToTheScreenSize) {
    StartServer(144);
    DisplayDpiWatch watch(display_.c_str());
    ASSERT_GE(watch.Fd(), 0);
    EXPECT_EQ(watch.Dpi(), 144); // no resources yet: the screen's size

    SetResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    ASSERT_TRUE(WaitForChange(watch));
    EXPECT_EQ(watch.Dpi(), 192);

    // A change of another resource is no change of the DPI.
    SetResources("Xft.antialias:\t0\nXft.dpi:\t192\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(watch.HandleEvents());

    X("xprop -root -remove RESOURCE_MANAGER");
    ASSERT_TRUE(WaitForChange(watch));
    EXPECT_EQ(watch.Dpi(), 144);
}

TEST_F(DisplayDpiX, DesktopWindowIsSizedAtTheDisplayScale) {
    StartServer(96);
    if (!Have("xwininfo") || !Have("xdotool")) GTEST_SKIP() << "xwininfo and xdotool are needed";
    SetResources("Xft.dpi:\t192\n");
    dir_.Write("data/Configs/Test.ini",
               "[Project]\nWidth=200\nHeight=100\nOffsetX=10\nOffsetY=20\nInterval=200\n"
               "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
               "Left=10\nTop=20\nRight=210\nBottom=120\nAddBackground=1\nBackground=FF2040C0\n");
    desktop_.WriteSettings("Test.ini");
    Process client({VANTOREL_BINARY}, desktop_.Env());
    const std::string id = desktop_.WaitForWindow();
    ASSERT_FALSE(id.empty()) << "no client window";
    // "  Width: 400" and so on, once the window has its size.
    auto geometry = [&] {
        const std::string info = X("xwininfo -id " + id);
        auto field = [&](const std::string& name) {
            const size_t at = info.find(name + ": ");
            return at == std::string::npos ? -1 : atoi(info.c_str() + at + name.size() + 2);
        };
        return std::array<int, 4>{field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                  field("Width"), field("Height")};
    };
    auto waitFor = [&](int width) {
        WaitFor([&] { return geometry()[2] == width; });
        return geometry();
    };
    auto g = waitFor(400);
    EXPECT_EQ(g[2], 400);
    EXPECT_EQ(g[3], 200);
    EXPECT_EQ(g[0], 20); // the designed place, on a screen of twice the pixels
    EXPECT_EQ(g[1], 40);

    // The desktop's DPI changes while the client runs: the layout follows.
    SetResources("Xft.dpi:\t144\n");
    g = waitFor(300);
    EXPECT_EQ(g[2], 300);
    EXPECT_EQ(g[3], 150);
}

} // namespace
