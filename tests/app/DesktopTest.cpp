// The real client on a real X server (Xvfb) with a compositor, driven with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "AppTestSupport.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

// A child process that is ended with the object.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& e : env) putenv(strdup(e.c_str()));
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { Stop(); }
    bool Running() {
        if (pid_ <= 0) return false;
        int st;
        return waitpid(pid_, &st, WNOHANG) == 0;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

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

bool Have(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("xcompmgr"))
            GTEST_SKIP() << "Xvfb, xdotool, imagemagick and xcompmgr are needed";
        chmod(dir_.Path().c_str(), 0700);  // it doubles as the runtime folder
        display_ = ":" + std::to_string(70 + getpid() % 200);
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", display_, "-screen", "0", "640x480x24", "-nolisten", "tcp"},
            std::vector<std::string>{});
        const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "Xvfb did not start";
        compositor_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr"}, Env());
        std::this_thread::sleep_for(300ms);
    }
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + display_, "VANTOREL_SETTINGS=" + dir_ / "settings.ini",
                "XDG_RUNTIME_DIR=" + dir_.Path().string(), "LC_ALL=C", "TZ=UTC"};
    }
    std::string X(const std::string& cmd) { return Shell("DISPLAY=" + display_ + " " + cmd + " 2>/dev/null"); }
    // Waits for the client's window; its id, or empty.
    std::string WaitForWindow() {
        for (int i = 0; i < 100; ++i) {
            std::string id = X("xdotool search --classname vantorel");
            if (!id.empty()) return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }
    Image Screenshot() {
        const std::string png = dir_ / "screen.png";
        X("import -window root " + png);
        Image img;
        ReadPng(png, img);
        return img;
    }

    TempFolder dir_;
    std::string display_;
    std::unique_ptr<Child> xvfb_, compositor_;
};

TEST_F(DesktopTest, ShowsTheFrameAndMovesWhenDragged) {
    dir_.Write("data/Configs/Test.ini",
               "[Project]\nWidth=200\nHeight=100\nOffsetX=100\nOffsetY=80\nInterval=500\n"
               "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
               "Left=100\nTop=80\nRight=200\nBottom=180\nAddBackground=1\nBackground=FF2040C0\n"
               "[Source 1]\nType=TTextOnlyCollector\n[Output 1]\nType=TTextOutput\nText=%sp\n"
               "Left=250\nTop=80\nRight=300\nBottom=130\nAddBackground=1\nBackground=FFC04020\n"
               "AllowLink=1\nLink=touch \"" + dir_ / "clicked file" + "\"\n");
    dir_.Write("settings.ini", "[General]\nDirPath=s:" + dir_ / "data" +
                                   "/\n[Instance Default]\nConfigFile=s:Test.ini\n");
    Child client({VANTOREL_BINARY}, Env());
    const std::string id = WaitForWindow();
    ASSERT_FALSE(id.empty()) << "no client window";
    std::this_thread::sleep_for(700ms);

    Image shot = Screenshot();
    ASSERT_EQ(shot.width, 640);
    // The meter's background where it was designed; the transparent half shows the root
    // as it is far away from the window.
    const uint32_t root = shot.At(600, 450);
    EXPECT_EQ(shot.At(150, 130) & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(shot.At(275, 105) & 0xFFFFFF, 0xC04020u);
    EXPECT_EQ(shot.At(250, 160), root);
    EXPECT_NE(root & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(X("xdotool getwindowname " + id), "VantorelClient-Default\n");

    // Clicking the link meter runs its command.
    X("xdotool mousemove 275 105 click 1");
    const std::string clicked = dir_ / "clicked file";
    for (int i = 0; i < 50 && access(clicked.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(access(clicked.c_str(), F_OK), 0) << "the link's command did not run";

    // Dragging the meter moves the window and saves where it went.
    X("xdotool mousemove 150 130 mousedown 1");
    for (int step = 1; step <= 5; ++step) {
        X("xdotool mousemove " + std::to_string(150 + step * 10) + " " + std::to_string(130 + step * 6));
        std::this_thread::sleep_for(50ms);
    }
    X("xdotool mouseup 1");
    std::this_thread::sleep_for(500ms);
    shot = Screenshot();
    EXPECT_EQ(shot.At(200, 160) & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(shot.At(120, 90), root);
    std::string settings = Shell("cat '" + dir_ / "settings.ini" + "'");
    EXPECT_NE(settings.find("OffsetX=i:150"), std::string::npos) << settings;
    EXPECT_NE(settings.find("OffsetY=i:110"), std::string::npos) << settings;

    // A second start of the same instance forwards its commands and ends.
    std::string env;
    for (const auto& e : Env()) env += "'" + e + "' ";
    EXPECT_EQ(Shell("env " + env + "'" VANTOREL_BINARY "' togglepause; echo $?"), "0\n");
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(Shell("env " + env + "'" VANTOREL_BINARY "' close; echo $?"), "0\n");
    for (int i = 0; i < 60 && client.Running(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client.Running()) << "close was not forwarded";
}

}  // namespace
