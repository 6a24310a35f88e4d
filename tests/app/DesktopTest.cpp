// The real client on a real X server (Xvfb) with a compositor, driven with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "AppTestSupport.h"
#include "DesktopSession.h"
#include "collectors/BackgroundCollector.h"
#include "collectors/RemoteCollector.h"
#include "support/IniFile.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

// Skips when a tool is missing. Each test gets its own Xvfb and compositor, but StartCompositor's
// result is ignored, so a test still runs when xcompmgr does not come up.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("xcompmgr"))
            GTEST_SKIP() << "Xvfb, xdotool, imagemagick and xcompmgr are needed";
        ASSERT_TRUE(desktop_.StartServer()) << "Xvfb did not start";
        desktop_.StartCompositor();
        std::this_thread::sleep_for(300ms);
    }
    std::vector<std::string> Env() const { return desktop_.Env(); }
    std::string X(const std::string& cmd) { return desktop_.X(cmd); }
    std::string WaitForWindow() { return desktop_.WaitForWindow(); }
    std::string Forward(const std::string& switches) { return desktop_.Forward(switches); }
    void Settings(const std::string& config) { desktop_.WriteSettings(config); }
    std::string Read(const std::string& file) { return Shell("cat '" + dir_ / file + "'"); }
    Image Screenshot() { return desktop_.Screenshot(); }

    // dir_ must be declared before desktop_: DesktopSession keeps a reference to it, so the folder
    // has to be built first and destroyed last.
    TempFolder dir_;
    DesktopSession desktop_{dir_};
};

// Meter rectangles are in the screenshot's coordinates. The window spans 100..300 × 80..180, so
// (150,130) falls in meter 0, (275,105) falls in meter 1, and (250,160) falls in neither and must
// show the root.
TEST_F(DesktopTest, ShowsTheFrameAndMovesWhenDragged) {
    dir_.Write("data/Configs/Test.ini",
               "[Project]\nWidth=200\nHeight=100\nOffsetX=100\nOffsetY=80\nInterval=500\n"
               "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
               "Left=100\nTop=80\nRight=200\nBottom=180\nAddBackground=1\nBackground=FF2040C0\n"
               "[Source 1]\nType=TTextOnlyCollector\n[Output 1]\nType=TTextOutput\nText=%sp\n"
               "Left=250\nTop=80\nRight=300\nBottom=130\nAddBackground=1\nBackground=FFC04020\n"
               "AllowLink=1\nLink=touch \"" + dir_ / "clicked file" + "\"\n");
    Settings("Test.ini");
    Process client({VANTOREL_BINARY}, Env());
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
    // Polls for up to 50 × 50 ms = 2.5 s for the link command to create the file.
    for (int i = 0; i < 50 && access(clicked.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(access(clicked.c_str(), F_OK), 0) << "the link's command did not run";

    // Dragging the meter moves the window and saves where it went.
    X("xdotool mousemove 150 130 mousedown 1");
    // Five steps of +10/+6 move the pointer by 50, 30, so the offset goes from 100, 80 to the 150,
    // 110 checked below, and meter 0 now covers (200,160).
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
    EXPECT_EQ(Forward("togglepause"), "0\n");
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(Forward("close"), "0\n");
    // Waits for up to 60 × 50 ms = 3 s for the forwarded close to end the first client.
    for (int i = 0; i < 60 && client.Running(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client.Running()) << "close was not forwarded";
}

// A meter over the whole window whose mouse-over fade takes 2 s.
std::string FadingConfig() {
    // Interval=50 makes the refresh timer tick many times during the 2 s fade.
    return "[Project]\nWidth=200\nHeight=100\nOffsetX=100\nOffsetY=80\nInterval=50\n"
           "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
           "Left=0\nTop=0\nRight=200\nBottom=100\nAddBackground=1\nBackground=FF2040C0\n"
           "[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
           "Type=TMouseOverInput\nAction=5010\nFadeTime=2000\n";
}

// A copy-data message and a forwarded reload arrive in the middle of a fade. The client must
// survive both, answer the message with "GO" then "OK 0", and save Other.ini as its config.
TEST_F(DesktopTest, SurvivesReloadsDuringAFadeAndSilentSenders) {
    dir_.Write("data/Configs/Fade.ini", FadingConfig());
    dir_.Write("data/Configs/Other.ini", FadingConfig());
    Settings("Fade.ini");
    Process client({VANTOREL_BINARY}, Env());
    ASSERT_FALSE(WaitForWindow().empty()) << "no client window";
    std::this_thread::sleep_for(500ms);

    // The mouse comes over the meter: a 2 s fade starts. A copy-data (sent as a sibling program
    // would) and a forwarded reload arrive while it runs; the refresh timer ticks every 50 ms.
    X("xdotool mousemove 150 100");
    std::this_thread::sleep_for(300ms);
    const std::string socketPath = dir_ / "vantorel/default.sock";
    // SOCK_CLOEXEC keeps this descriptor out of the shell that Forward starts with popen.
    int copyData = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(connect(copyData, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "MSG 74 0 1000 Other.ini\n";
    ASSERT_EQ(send(copyData, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    EXPECT_EQ(Forward("reload"), "0\n");
    std::string reply;
    char buf[64];
    // Reads until the client closes the connection (recv returns 0) or recv fails, so the whole
    // reply is compared.
    for (ssize_t n; (n = recv(copyData, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
    close(copyData);
    EXPECT_EQ(reply, "GO\nOK 0\n");
    ASSERT_TRUE(client.Running()) << "the client died during the fade";

    // 50 senders that never say anything do not hold up a real command.
    std::vector<int> silent;
    // All 50 connections stay open and silent while the togglepause command is forwarded.
    for (int i = 0; i < 50; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) silent.push_back(fd);
        else close(fd);
    }
    EXPECT_EQ(silent.size(), 50u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Forward("togglepause"), "0\n");
    // Not a timing test: before, this took 50 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    for (int fd : silent) close(fd);
    EXPECT_NE(Read("settings.ini").find("ConfigFile=s:Other.ini"), std::string::npos);

    EXPECT_EQ(Forward("close"), "0\n");
    // WaitEnd returns the exit status, so 0 means the client ended by itself within 5 s, not
    // through Stop.
    EXPECT_EQ(client.WaitEnd(5s), 0) << "close was not carried out";
}

// The bad colour makes the client open a visible error box titled Vantorel. The loop polls for it
// for up to 100 × 100 ms = 10 s before SIGTERM is sent.
TEST_F(DesktopTest, SigtermWhileTheStartUpErrorBoxIsOpenCloses) {
    dir_.Write("data/Configs/Bad.ini",
               "[Project]\nWidth=200\nHeight=100\n[Source 0]\nType=TTextOnlyCollector\n"
               "[Output 0]\nType=TTextOutput\nText=%sp\nBackground=not a colour\n");
    Settings("Bad.ini");
    Process client({VANTOREL_BINARY}, Env());
    bool box = false;
    for (int i = 0; i < 100 && !box; ++i) {
        box = !X("xdotool search --onlyvisible --name '^Vantorel$'").empty();
        if (!box) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(box) << "no error box";
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitEnd(5s), 0) << "SIGTERM was lost while the box was open";
    // The instance is free again.
    EXPECT_EQ(Forward("close"), "0\n");
}

// With a fade configured, a hidden start must not show the window at all. Forwarding "show" must
// then make it visible within 40 × 50 ms.
TEST_F(DesktopTest, HideStartNeverShowsTheWindow) {
    dir_.Write("data/Configs/Test.ini",
               "[Project]\nWidth=200\nHeight=100\nFadeType=0\nFadeTime=1000\n"
               "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=%sp\n"
               "Left=0\nTop=0\nRight=200\nBottom=100\nAddBackground=1\nBackground=FF2040C0\n");
    Settings("Test.ini");
    Process client({VANTOREL_BINARY, "hide"}, Env());
    // Long enough for a fade in to have shown it (before, it showed for about a second).
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(X("xdotool search --onlyvisible --classname vantorel"), "") << "shown after " << i * 50 << " ms";
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(client.Running());
    EXPECT_EQ(Forward("show"), "0\n");
    std::string shown;
    for (int i = 0; i < 40 && shown.empty(); ++i) {
        shown = X("xdotool search --onlyvisible --classname vantorel");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(shown.empty());
}

TEST_F(DesktopTest, NothingToShowSaysWhereItLookedAndEnds) {
    // A notification service stand-in that writes down what it was asked to show.
    dir_.Write("bin/notify-send", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + dir_ / "notified" + "'\n");
    chmod((dir_ / "bin/notify-send").c_str(), 0755);
    dir_.Write("data/Configs/Clock.ini", FadingConfig());
    Settings("Missing.ini");
    auto env = Env();
    env.push_back("PATH=" + dir_ / "bin" + ":" + getenv("PATH"));
    Process client({VANTOREL_BINARY}, env, dir_ / "stderr");
    EXPECT_EQ(client.WaitEnd(10s), 1) << "a client with nothing to show kept running";
    const std::string err = Read("stderr");
    EXPECT_NE(err.find(dir_ / "data/Configs/Missing.ini"), std::string::npos) << err;
    EXPECT_NE(err.find("Clock.ini"), std::string::npos) << err;
    for (int i = 0; i < 40 && access((dir_ / "notified").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(Read("notified").find("Config not found|"), std::string::npos);
}

// Each client runs in its own block, so its Process is stopped and its standard error file is
// complete before the file is read. The note must be absent when a compositor ran from the start,
// and must appear exactly once, naming xcompmgr, when the compositor came only later.
TEST_F(DesktopTest, SaysOnceThatTranslucencyNeedsACompositor) {
    dir_.Write("data/Configs/Test.ini", FadingConfig());
    Settings("Test.ini");
    const std::string note = "no compositing manager";
    {
        Process client({VANTOREL_BINARY}, Env(), dir_ / "with");
        ASSERT_FALSE(WaitForWindow().empty()) << Read("with");
        EXPECT_EQ(Forward("close"), "0\n");
        EXPECT_EQ(client.WaitEnd(5s), 0);
    }
    EXPECT_EQ(Read("with").find(note), std::string::npos);
    desktop_.StopCompositor();
    {
        Process client({VANTOREL_BINARY}, Env(), dir_ / "without");
        ASSERT_FALSE(WaitForWindow().empty()) << Read("without");
        // A compositor that starts later is followed; nothing more is said.
        desktop_.StartCompositor();
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(Forward("close"), "0\n");
        EXPECT_EQ(client.WaitEnd(5s), 0);
    }
    const std::string err = Read("without");
    const size_t at = err.find(note);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(note, at + 1), std::string::npos) << "said more than once";
    EXPECT_NE(err.find("xcompmgr"), std::string::npos);
}

// A free port on 127.0.0.1 as the system gives one out (closed again at once).
int FreeLocalPort() {
    // The zeroed address leaves the port at 0, so bind lets the kernel pick one and getsockname
    // reads it back; the result is 0 when either call fails. The port is free again once closed,
    // so another process could take it before the client does.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// True once something listens on the port; the connection is closed at once.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The served meter "Answer" reads value.txt, so a remote source gets "17" without the trailing
// newline. An unknown meter name gets a fixed message instead. WaitForWorkersToEnd then waits for
// up to 10000 ms for the collectors' background workers.
TEST_F(DesktopTest, ServeMetersAnswersARemoteSource) {
    const int port = FreeLocalPort();
    ASSERT_GT(port, 0);
    dir_.Write("data/value.txt", "17\n");
    dir_.Write("data/Configs/Serve.ini",
               "[Project]\nWidth=100\nHeight=50\nInterval=200\nServeMeters=127.0.0.1:" +
                   std::to_string(port) +
                   "\n[Source 0]\nType=TTextFileCollector\nFilePath=value.txt\n"
                   "[Output 0]\nType=TTextOutput\nAddBackground=1\nBackground=FF2040C0\n"
                   "[Meter 0]\nName=Answer\n");
    Settings("Serve.ini");
    Process client({VANTOREL_BINARY}, Env());
    ASSERT_FALSE(WaitForWindow().empty()) << "no client window";
    for (int i = 0; i < 100 && !Accepts(port); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Accepts(port)) << "the client does not serve";

    for (const auto& [meter, expected] : {std::pair<const char*, const char*>{"Answer", "17"},
                                          {"Nobody", "Meter Does not exist on remote machine"}}) {
        vantorel::TRemoteCollector source;
        auto ini = vantorel::TMemIniFile::FromText("[S]\nHostName=127.0.0.1\nPort=" +
                                                   std::to_string(port) +
                                                   "\nRemoteMeterName=" + meter + "\n");
        source.LoadFromIni(ini, "S");
        ASSERT_TRUE(source.WaitForFirstValue(std::chrono::steady_clock::now() + 10s)) << meter;
        EXPECT_EQ(source.GetValue(), expected) << meter;
    }
    EXPECT_TRUE(vantorel::TBackgroundExecuter::WaitForWorkersToEnd(10000));
}

// The command line's own options; no display needed.
TEST(CommandLineOptions, HelpVersionAndUnknownOptions) {
    auto help = RunVantorel({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tests only whether the output starts with the usage line.
    EXPECT_EQ(help.out.rfind("usage: vantorel", 0), 0u) << help.out;
    auto version = RunVantorel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantorel " VANTOREL_VERSION_FOR_TESTS "\n");
    for (const char* bad : {"--bogus", "--dirr"}) {
        // An unknown option ends with status 2 and the usage text, even when an instance argument
        // comes before it.
        auto r = RunVantorel({"i=Options", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.out.find(std::string("unknown option ") + bad), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("usage: vantorel"), std::string::npos);
    }
}

}  // namespace
