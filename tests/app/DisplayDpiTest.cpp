// The display's DPI from X resources and the screen, and the desktop window that follows it.
#include "desktop/DisplayDpi.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>

#include "AppTestSupport.h"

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

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A child process that ends with the object.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& e : env) putenv(strdup(e.c_str()));
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
            std::this_thread::sleep_for(20ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

class DisplayDpiX : public ::testing::Test {
protected:
    // Xvfb of 640 x 480 that says its screen has `dpi` dots per inch. It keeps the root
    // window's properties when its last client leaves.
    void StartServer(int dpi) {
        if (Shell("command -v Xvfb").empty() || Shell("command -v xprop").empty())
            GTEST_SKIP() << "Xvfb and xprop are needed";
        display_ = ":" + std::to_string(300 + getpid() % 200);
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", display_, "-screen", "0", "640x480x24", "-dpi",
                                     std::to_string(dpi), "-noreset", "-nolisten", "tcp"},
            std::vector<std::string>{});
        const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "Xvfb did not start";
    }
    std::string X(const std::string& cmd) {
        return Shell("DISPLAY=" + display_ + " " + cmd + " 2>/dev/null");
    }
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

    std::string display_;
    std::unique_ptr<Child> xvfb_;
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
    if (Shell("command -v xwininfo").empty() || Shell("command -v xdotool").empty())
        GTEST_SKIP() << "xwininfo and xdotool are needed";
    SetResources("Xft.dpi:\t192\n");
    TempFolder dir;
    chmod(dir.Path().c_str(), 0700); // it doubles as the runtime folder
    dir.Write("data/Configs/Test.ini",
              "[Project]\nWidth=200\nHeight=100\nOffsetX=10\nOffsetY=20\nInterval=200\n"
              "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
              "Left=10\nTop=20\nRight=210\nBottom=120\nAddBackground=1\nBackground=FF2040C0\n");
    dir.Write("settings.ini", "[General]\nDirPath=s:" + dir / "data" +
                                  "/\n[Instance Default]\nConfigFile=s:Test.ini\n");
    Child client({VANTOREL_BINARY},
                 {"DISPLAY=" + display_, "VANTOREL_SETTINGS=" + dir / "settings.ini",
                  "XDG_RUNTIME_DIR=" + dir.Path().string(), "LC_ALL=C", "TZ=UTC"});
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        id = X("xdotool search --classname vantorel");
        if (id.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(id.empty()) << "no client window";
    id = id.substr(0, id.find('\n'));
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
        for (int i = 0; i < 50 && geometry()[2] != width; ++i) std::this_thread::sleep_for(100ms);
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
