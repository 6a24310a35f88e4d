// What the running client costs the X server: an unchanged refresh sends no pixels, and what a
// config does not use is not loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "AppTestSupport.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(strdup(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        const int err = errFile.empty() ? null : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Ends `pid` (SIGTERM, then SIGKILL after a second); its exit status, or -1.
int Stop(pid_t pid) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool Have(const char* tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PresentCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xcompmgr")) GTEST_SKIP() << "Xvfb and xcompmgr are needed";
        chmod(dir_.Path().c_str(), 0700);
        // A display number no other server holds (its lock file is gone).
        int number = 610 + getpid() % 200;
        while (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) ++number;
        display_ = ":" + std::to_string(number);
        xvfb_ = Spawn({"Xvfb", display_, "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, "");
        const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "Xvfb did not start";
        compositor_ = Spawn({"xcompmgr"}, {"DISPLAY=" + display_}, "");
    }
    void TearDown() override {
        Stop(client_);
        Stop(compositor_);
        Stop(xvfb_);
    }
    void StartClient(const std::string& config) {
        dir_.Write("data/Configs/Test.ini", config);
        dir_.Write("settings.ini", "[General]\nDirPath=s:" + dir_ / "data" +
                                       "/\n[Instance Default]\nConfigFile=s:Test.ini\n");
        client_ = Spawn({VANTOREL_BINARY},
                        {"DISPLAY=" + display_, "VANTOREL_SETTINGS=" + dir_ / "settings.ini",
                         "XDG_RUNTIME_DIR=" + dir_.Path().string(), "LC_ALL=C", "TZ=UTC",
                         "VANTOREL_PRESENT_STATS=1"},
                        dir_ / "stderr.txt");
    }

    TempFolder dir_;
    std::string display_;
    pid_t xvfb_ = -1, compositor_ = -1, client_ = -1;
};

}  // namespace

TEST_F(PresentCostTest, UnchangedRefreshesSendNothingAndUnusedLibrariesStayUnloaded) {
    // Ten refreshes a second of meters whose values never change.
    StartClient("[Project]\nWidth=200\nHeight=100\nInterval=100\nFadeType=1\n"
                "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=still\n"
                "Left=0\nTop=0\nRight=200\nBottom=50\nAddBackground=1\nBackground=C02040C0\n"
                "[Source 1]\nType=TTextOnlyCollector\n[Output 1]\nType=TProgressbarOutput\n"
                "Left=0\nTop=60\nRight=200\nBottom=80\n");
    std::this_thread::sleep_for(2500ms);
    const std::string maps = ReadFile("/proc/" + std::to_string(client_) + "/maps");
    ASSERT_NE(maps.find("libQt6Gui"), std::string::npos) << "the client did not start";
    EXPECT_EQ(maps.find("libcurl"), std::string::npos) << "loaded without a web picture";
    EXPECT_EQ(maps.find("glx-integration"), std::string::npos) << "GL integration for a raster window";

    // It closes the ordinary way (the figures are printed as the window goes); a sanitizer build
    // may still end with status 1 over a leak inside the session bus library.
    ASSERT_NE(Stop(client_), -1);
    client_ = -1;
    const std::string err = ReadFile(dir_ / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex(R"((\d+) frames presented, (\d+) sent)"))) << err;
    const int presented = std::stoi(m[1]), sent = std::stoi(m[2]);
    EXPECT_GE(presented, 5);
    // The first frame; nothing after it changed.
    EXPECT_EQ(sent, 1) << err;
}
