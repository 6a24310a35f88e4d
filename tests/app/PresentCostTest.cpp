// What the running client costs the X server: an unchanged refresh sends no pixels, and what a
// config does not use is not loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "DesktopSession.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PresentCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xcompmgr")) GTEST_SKIP() << "Xvfb and xcompmgr are needed";
        ASSERT_TRUE(desktop_.StartServer()) << "Xvfb did not start";
        desktop_.StartCompositor();
    }
    void StartClient(const std::string& config) {
        dir_.Write("data/Configs/Test.ini", config);
        desktop_.WriteSettings("Test.ini");
        auto env = desktop_.Env();
        env.push_back("VANTOREL_PRESENT_STATS=1");
        client_ = std::make_unique<Process>(std::vector<std::string>{VANTOREL_BINARY}, env,
                                            dir_ / "stderr.txt");
    }

    TempFolder dir_;
    DesktopSession desktop_{dir_};
    std::unique_ptr<Process> client_;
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
    const std::string maps = ReadFile("/proc/" + std::to_string(client_->Pid()) + "/maps");
    ASSERT_NE(maps.find("libQt6Gui"), std::string::npos) << "the client did not start";
    EXPECT_EQ(maps.find("libcurl"), std::string::npos) << "loaded without a web picture";
    EXPECT_EQ(maps.find("glx-integration"), std::string::npos) << "GL integration for a raster window";

    // It closes the ordinary way (the figures are printed as the window goes); a sanitizer build
    // may still end with status 1 over a leak inside the session bus library.
    ASSERT_NE(client_->Stop(), -1);
    const std::string err = ReadFile(dir_ / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex(R"((\d+) frames presented, (\d+) sent)"))) << err;
    const int presented = std::stoi(m[1]), sent = std::stoi(m[2]);
    EXPECT_GE(presented, 5);
    // The first frame; nothing after it changed.
    EXPECT_EQ(sent, 1) << err;
}
