#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../PortalTestPeer.h"
#include "AppTestSupport.h"

using namespace vantorel::testing;

// Each meter here ends a different way. Meter 0 is built, taking its name from [Meter 0] and its
// group from ProjectName. Meter 1 names an unregistered source. Meter 2 has no [Output 2]. Meter 3
// is built despite an unreadable FontSize. Width=abc is a second unreadable value.
TEST(Checker, ReportsBuiltSkippedAndUnreadable) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/a.ini",
        "[Project]\nProjectName=P\nWidth=abc\n"
        "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=hi\n"
        "[Meter 0]\nName=Hello\n"
        "[Source 1]\nType=TNoSuchCollector\n[Output 1]\nType=TTextOutput\n"
        "[Source 2]\nType=TTextOnlyCollector\n"
        "[Source 3]\nType=TTextOnlyCollector\n[Output 3]\nType=TTextOutput\nFontSize=big\n");
    // Skipped meters and unreadable values make the check fail with status 1, even though two
    // meters were built.
    RunResult r = RunVantorel({"--check", config});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("meter 0: built TTextOnlyCollector -> TTextOutput \"Hello\" group \"P\""),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("meter 1: skipped (unregistered source type TNoSuchCollector)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("meter 2: skipped (missing [Output 2] section)"), std::string::npos);
    EXPECT_NE(r.out.find("unreadable: [Project] Width = \"abc\""), std::string::npos);
    EXPECT_NE(r.out.find("unreadable: [Output 3] FontSize = \"big\""), std::string::npos);
    // Counts traced from the config: meters 0 and 3 are built, meters 1 and 2 are skipped, and
    // Width and FontSize are the 2 unreadable values.
    EXPECT_NE(r.out.find("summary: 2 built, 0 static, 2 skipped, 2 unreadable"), std::string::npos);
}

// TNullCollector is reported as "static" rather than "built", and this still counts as a clean
// config.
TEST(Checker, CleanConfigAndBadArguments) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/ok.ini",
        "[Project]\nWidth=10\nHeight=10\n"
        "[Source 0]\nType=TNullCollector\n[Output 0]\nType=TTextOutput\n");
    RunResult ok = RunVantorel({"--check", config});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("meter 0: static TNullCollector"), std::string::npos) << ok.out;

    // The file is never written, so a path that does not exist is a problem (1), not a usage error
    // (2).
    EXPECT_EQ(RunVantorel({"--check", dir / "missing.ini"}).status, 1);
    EXPECT_EQ(RunVantorel({"--check"}).status, 2);
    EXPECT_EQ(RunVantorel({"--check", "a", "b"}).status, 2);
    // A bad colour ends the load: what was built so far is reported.
    const std::string bad = dir.Write("Configs/bad.ini",
        "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nColor=red\n");
    // Unlike an unreadable FontSize, which only counts, a bad colour stops loading.
    RunResult r = RunVantorel({"--check", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("'red' is not a valid colour"), std::string::npos) << r.out;
}

// Every case must fail with status 1 and its own phrase, and no report may ever name a meter -1.
TEST(Checker, HostileConfigsAreProblems) {
    TempFolder dir;
    const std::string meter0 =
        "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\n";
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    // The binary case splits "\x7F" "ELF" so the hex escape does not swallow the letters after it,
    // and passes the length 10 so the embedded zero bytes are kept; the valid meter after them
    // does not rescue the file. For the huge line, 3 << 20 = 3145728 'w' plus the 5 bytes of
    // "Text=" gives the 3145733 in the message.
    const Case cases[] = {
        {"empty", "", "builds nothing: it is empty"},
        {"blank", " \r\n\t\n", "builds nothing: it is empty"},
        {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + meter0,
         "builds nothing: it is not a text file"},
        {"utf-16le", std::string("\xFF\xFE[\0S\0", 6), "builds nothing: it is UTF-16 text"},
        {"utf-16be", std::string("\xFE\xFF\0[\0S", 6), "builds nothing: it is UTF-16 text"},
        {"no meters", "[Project]\nWidth=10\n", "the config has no meters"},
        {"meter 0 fails", meter0 + "Color=red\n", "loading stopped at meter 0: "},
        {"meter 1 fails",
         meter0 + "[Source 1]\nType=TTextOnlyCollector\n[Output 1]\nType=TTextOutput\nColor=x\n",
         "loading stopped at meter 1: "},
        {"huge line", meter0 + "Text=" + std::string(3 << 20, 'w') + "\n",
         "unreadable: [Output 0] a line of 3145733 bytes starting \"Text=www"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(std::string("Configs/") + c.what + ".ini", c.bytes);
        RunResult r = RunVantorel({"--check", path});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("meter -1"), std::string::npos) << r.out;
    }
    // Not a regular file: refused without waiting for a writer.
    const std::string fifo = dir / "Configs/fifo.ini";
    // 0600 lets only the test user open the FIFO; ASSERT ends the test if it cannot be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult r = RunVantorel({"--check", fifo});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
}

// WAYLAND_DISPLAY makes the child take the Wayland path, and the bus address sends its portal
// lookups to the private daemon. With no portal, keys in the config cost status 1 and one hot key
// problem, while a config without keys still passes with a note. In the "portal" case three keys
// give 2 shortcuts, because PauseKey repeats ReloadKey's combination in other letter case. An
// unknown key name is reported on its own line and leaves 1 shortcut.
TEST(Checker, HotKeysOnWaylandGoThroughTheDesktopPortal) {
    vantorel::testbus::DbusDaemon bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    TempFolder dir;
    const std::string meter0 = "[Source 0]\nType=TNullCollector\n[Output 0]\nType=TTextOutput\n";
    const std::string env = "WAYLAND_DISPLAY=vantorel-test DBUS_SESSION_BUS_ADDRESS='" + bus.Address() + "'";
    struct Case {
        const char* what;
        bool portal;
        const char* keys;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"no portal", false, "ReloadKey=Ctrl+Alt+R\nPinKey=Shift+F12\n", 1,
         "hot key: hot keys are unavailable: no desktop portal (org.freedesktop.portal.Desktop) on the "
         "session bus\nsummary: 0 built, 1 static, 0 skipped, 0 unreadable, 1 hot key problems\n"},
        {"no portal, no keys", false, "", 0,
         "hot key: the desktop portal does not offer GlobalShortcuts: no desktop portal"},
        {"portal", true, "ReloadKey=Ctrl+Alt+R\nPinKey=Shift+F12\nPauseKey=ctrl+alt+r\n", 0,
         "hot key: the desktop portal offers GlobalShortcuts (version 1); 2 shortcuts to bind\n"},
        {"portal, bad key", true, "ReloadKey=Ctrl+Alt+R\nPinKey=Ctrl+Foo\n", 1,
         "hot key: PinKey=Ctrl+Foo is no hot key (unknown key or modifier name)\n"
         "hot key: the desktop portal offers GlobalShortcuts (version 1); 1 shortcuts to bind\n"},
    };
    for (const auto& c : cases) {
        // The portal is destroyed at the end of each iteration, so a case only sees the portal it
        // started.
        std::unique_ptr<vantorel::testbus::TestPortal> portal;
        if (c.portal) {
            portal = std::make_unique<vantorel::testbus::TestPortal>(
                bus.Address(), vantorel::testbus::TestPortal::Mode::Answer);
            ASSERT_TRUE(portal->Start());
        }
        const std::string config =
            dir.Write(std::string("Configs/") + c.what + ".ini", "[Project]\n" + std::string(c.keys) + meter0);
        RunResult r = RunVantorel({"--check", config}, env);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        // Said once.
        EXPECT_EQ(r.out.find("hot keys are unavailable"), r.out.rfind("hot keys are unavailable")) << r.out;
    }
}
