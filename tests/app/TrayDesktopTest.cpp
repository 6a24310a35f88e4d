// The tray icon in a real XEmbed tray (trayer on Xvfb) and the global hot keys, driven with
// xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "DesktopSession.h"
#include "client/InstanceChannel.h"

using namespace vantorel::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kConfig =
    "[Project]\nWidth=200\nHeight=100\nFadeType=0\n%KEYS%"
    "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=Tray\n"
    "Left=0\nTop=0\nRight=200\nBottom=100\nAddBackground=1\nBackground=FF2040C0\n";

class TrayDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("trayer") || !Have("xwininfo"))
            GTEST_SKIP() << "Xvfb, xdotool, imagemagick, x11-utils and trayer are needed";
        // No session bus: the icon goes to the XEmbed tray.
        desktop_.AddEnv("XDG_CONFIG_HOME=" + dir_ / "config");
        desktop_.AddEnv("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
        ASSERT_TRUE(desktop_.StartServer()) << "Xvfb did not start";
        ASSERT_TRUE(desktop_.StartTray()) << "trayer did not start";
    }
    std::vector<std::string> Env() const { return desktop_.Env(); }
    std::string X(const std::string& cmd) { return desktop_.X(cmd); }
    std::string PanelId() { return desktop_.TrayPanel(); }
    std::string WindowId() { return desktop_.WaitForWindow("--name VantorelClient-Default"); }
    bool Viewable(const std::string& id) { return X("xwininfo -id " + id).find("IsViewable") != std::string::npos; }
    bool WaitViewable(const std::string& id, bool viewable) {
        return WaitFor([&] { return Viewable(id) == viewable; });
    }
    // Where the docked icon sits: the icon window inside the tray panel, mapped, on screen.
    bool IconCentre(int& x, int& y) {
        for (int i = 0; i < 100; ++i) {
            // The panel grows when the icon docks.
            int px = 0, py = 0, pw = 0, ph = 0;
            const std::string panel = X("xwininfo -id " + PanelId());
            sscanf(panel.c_str() + panel.find("Absolute upper-left X:"), "Absolute upper-left X: %d", &px);
            sscanf(panel.c_str() + panel.find("Absolute upper-left Y:"), "Absolute upper-left Y: %d", &py);
            sscanf(panel.c_str() + panel.find("Width:"), "Width: %d", &pw);
            sscanf(panel.c_str() + panel.find("Height:"), "Height: %d", &ph);
            const std::string tree = X("xwininfo -root -tree");
            const size_t at = tree.find("(\"vantorel\" \"TClientForm\")  22x22");
            if (at != std::string::npos) {
                const size_t lineStart = tree.rfind('\n', at) + 1;
                const std::string line = tree.substr(lineStart, tree.find('\n', at) - lineStart);
                const std::string id = line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
                const size_t abs = line.rfind(" +");
                // "  22x22+0+0  +617+1": the absolute position follows the relative one.
                if (abs != std::string::npos && sscanf(line.c_str() + abs, " +%d+%d", &x, &y) == 2 && x >= px &&
                    x < px + pw && y >= py && y < py + ph && Viewable(id)) {
                    x += 11;
                    y += 11;
                    return true;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int VisibleClientWindows() {
        const std::string ids = X("xdotool search --onlyvisible --classname vantorel");
        return int(std::count(ids.begin(), ids.end(), '\n'));
    }
    void Start(const std::string& keys) {
        std::string config = kConfig;
        config.replace(config.find("%KEYS%"), 6, keys);
        dir_.Write("data/Configs/Test.ini", config);
        desktop_.WriteSettings("Test.ini");
        client_ = std::make_unique<Process>(std::vector<std::string>{VANTOREL_BINARY}, Env());
    }
    // A message to the running client, as a sibling program would send it.
    long Ask(int msg) {
        setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
        const auto replies = vantorel::InstanceChannel::Forward("VantorelClient-default", {{msg}}, 3000, 3000);
        return replies.empty() || !replies[0].Delivered ? -1 : replies[0].Result;
    }

    TempFolder dir_;
    DesktopSession desktop_{dir_};
    std::unique_ptr<Process> client_;
};

TEST_F(TrayDesktopTest, IconDocksLeftClickTogglesRightClickOpensTheMenu) {
    Start("");
    const std::string window = WindowId();
    ASSERT_FALSE(window.empty());
    int x = 0, y = 0;
    ASSERT_TRUE(IconCentre(x, y)) << X("xwininfo -root -tree");
    ASSERT_TRUE(WaitViewable(window, true));
    const std::string at = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click ";
    X(at + "1");
    EXPECT_TRUE(WaitViewable(window, false)) << "the left click did not hide the window";
    EXPECT_EQ(Ask(40080), 0);  // the pause mark is left alone
    X(at + "1");
    EXPECT_TRUE(WaitViewable(window, true)) << "the second left click did not show it";
    EXPECT_EQ(Ask(40080), 0);
    const int before = VisibleClientWindows();
    X(at + "3");
    bool opened = false;
    for (int i = 0; i < 40 && !opened; ++i) {
        opened = VisibleClientWindows() > before;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(opened) << "no menu after the right click";
    X("import -window root " + dir_ / "menu.png");
    Image shot;
    ASSERT_TRUE(ReadPng(dir_ / "menu.png", shot));
    if (const char* keep = getenv("VANTOREL_KEEP_SCREENSHOT"))
        Shell("cp '" + dir_ / "menu.png" + "' '" + keep + "'");
    X("xdotool key Escape");
    // 40012 hides the icon: it leaves the tray.
    EXPECT_EQ(Ask(40012), 0);
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        gone = X("xwininfo -root -tree").find("(\"vantorel\" \"TClientForm\")  22x22") == std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone);
}

TEST_F(TrayDesktopTest, HotKeysReloadPauseAndExit) {
    Start("ReloadKey=ctrl+shift+p\nPauseKey=Ctrl+Shift+P\nExitKey=Ctrl+Alt+X\nToggleVisibilityKey=Shift+F12\n");
    const std::string window = WindowId();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitViewable(window, true));
    // The icon docks right after the keys are grabbed. (Polling --check before would race:
    // its trial grab could take a key just as the client grabs it.)
    int x = 0, y = 0;
    ASSERT_TRUE(IconCentre(x, y));
    // --check names the keys the client holds.
    EXPECT_NE(X("'" VANTOREL_BINARY "' --check '" + dir_ / "data/Configs/Test.ini" + "'")
                  .find("ToggleVisibilityKey=Shift+F12 is held by another program"),
              std::string::npos);
    // Shift+F12, also with NumLock on.
    X("xdotool key shift+F12");
    EXPECT_TRUE(WaitViewable(window, false));
    X("xdotool key Num_Lock shift+F12 Num_Lock");
    EXPECT_TRUE(WaitViewable(window, true));
    // One combination for two keys: both act, the reload first (a reload clears the pause mark,
    // so the mark is set after it).
    dir_.Write("data/Configs/Test.ini",
               std::string(kConfig).replace(std::string(kConfig).find("%KEYS%"), 6,
                                            "ReloadKey=ctrl+shift+p\nPauseKey=Ctrl+Shift+P\nExitKey=Ctrl+Alt+X\n")
                   .replace(std::string(kConfig).find("Width=200"), 9, "Width=300"));
    X("xdotool key ctrl+shift+p");
    bool reloaded = false;
    for (int i = 0; i < 60 && !reloaded; ++i) {
        reloaded = X("xwininfo -id " + window).find("Width: 300") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reloaded) << "the reload key did not reload";
    EXPECT_EQ(Ask(40080), 1) << "the pause key did not act after the reload";
    X("xdotool key ctrl+alt+x");
    EXPECT_EQ(client_->WaitEnd(3000ms), 0) << "the exit key did not end the client";
}

TEST(CreateLanguageSwitch, WritesTheTemplate) {
    TempFolder dir;
    const RunResult run = RunVantorel({"--create-language", dir / "Custom.ini"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string text = Shell("cat '" + dir / "Custom.ini" + "'");
    EXPECT_NE(text.find("ClientForm.pmExit.Caption=E&xit"), std::string::npos) << text;
    EXPECT_NE(text.find("[Misc]"), std::string::npos);
    EXPECT_NE(RunVantorel({"--create-language"}).status, 0);
}

// The keys of an ini text, as "Section/Key".
std::set<std::string> IniKeys(const std::string& text) {
    std::set<std::string> keys;
    std::istringstream in(text);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (const size_t eq = line.find('='); eq != std::string::npos && eq > 0)
            keys.insert(section + "/" + line.substr(0, eq));
    }
    return keys;
}

// Every shipped translation names itself and translates every text of the template, and no
// key the client never asks for (a renamed menu item would fall back to English unnoticed).
TEST(CreateLanguageSwitch, ShippedLanguagesMatchTheTemplate) {
    TempFolder dir;
    ASSERT_EQ(RunVantorel({"--create-language", dir / "Template.lng"}).status, 0);
    std::set<std::string> wanted = IniKeys(Shell("cat '" + dir / "Template.lng" + "'"));
    // The window caption names the instance; a translation leaves it alone.
    wanted.erase("ClientForm/ClientForm.Caption");
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VANTOREL_SOURCE_DIR) + "/data/lang")) {
        if (entry.path().extension() != ".lng") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = Shell("cat '" + entry.path().string() + "'");
        EXPECT_EQ(IniKeys(text), wanted);
        EXPECT_EQ(text.find("LanguageName=\n"), std::string::npos) << "no language name";
    }
    EXPECT_GE(files, 1u);
}

}  // namespace
