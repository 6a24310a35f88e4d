/*
 * Checks the hot key text helpers, each given a key lookup in place of the X server. ParseHotKey
 * turns texts into a key code combined with modifier flags. PortalTrigger builds the portal's
 * trigger text. HotKeyShortcuts groups a project's keys into one shortcut per combination, and
 * HotKeyMatches and HotKeyShortcutActions give actions in a fixed action order. RunHotKeyAction
 * turns an action into a client message, or into a call of the exit callback.
 */
#include "client/HotKeyText.h"

#include <gtest/gtest.h>

#include <map>

#include "client/ClientMessages.h"
#include "support/Text.h"

using namespace vantorel;

namespace {

// A small keyboard: names as X gives them, matched without regard to case as the desktop does.
int FakeKeyCode(const std::string& name) {
    // Lookup ignores case because the name is lowercased first; "prior" and "+" show that keysym
    // names and punctuation both resolve.
    static const std::map<std::string, int> kKeys = {{"r", 27}, {"p", 33}, {"1", 10}, {"f12", 96},
                                                     {"prior", 112}, {"insert", 118}, {"+", 21}, {"x", 53}};
    auto it = kKeys.find(LowerCase(name));
    // Unknown names give 0, and the cases show such a text parses to 0 as a whole.
    return it == kKeys.end() ? 0 : it->second;
}

int Index(const char* name) {
    for (int i = 0; i < ProjectSettings::kHotKeyCount; ++i)
        if (std::string(ProjectSettings::HotKeyNames[size_t(i)]) == name) return i;
    return -1;
}

TEST(HotKeyTextTest, TextsGiveTheirValues) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Results are the key code ORed with modifier flags. Ctrl and Control are the same, as are Win
    // and Super. Spaces and case do not matter, and in "Ctrl++" the key is "+". An unknown key, a
    // modifier as the key, an unknown modifier or a modifier after the key all give 0.
    for (const Case& c : {Case{"Ctrl+Alt+R", 27 | kHotKeyCtrl | kHotKeyAlt},
                          Case{"ctrl + alt + r", 27 | kHotKeyCtrl | kHotKeyAlt},
                          Case{"Shift+F12", 96 | kHotKeyShift},
                          Case{"Win+1", 10 | kHotKeyWin},
                          Case{"Control+Super+Prior", 112 | kHotKeyCtrl | kHotKeyWin},
                          Case{"Insert", 118},
                          Case{"Ctrl++", 21 | kHotKeyCtrl},
                          Case{"None", 0},
                          Case{"", 0},
                          Case{"Ctrl+Foo", 0},      // unknown key name
                          Case{"Ctrl+Shift", 0},    // the key is a modifier
                          Case{"Hyper+R", 0},       // not a modifier
                          Case{"Ctrl+R+Alt", 0}}) {
        EXPECT_EQ(ParseHotKey(c.text, FakeKeyCode), c.value) << c.text;
    }
}

// Keysym names as X spells them; anything else is unknown.
std::string FakeKeyName(const std::string& name) {
    static const std::map<std::string, std::string> kNames = {
        {"r", "r"}, {"1", "1"}, {"f12", "F12"}, {"pgup", "Prior"}, {"prior", "Prior"}, {"+", "plus"}, {"odd", "a+b"}};
    auto it = kNames.find(LowerCase(name));
    return it == kNames.end() ? "" : it->second;
}

TEST(HotKeyTextTest, PortalTriggersFromTexts) {
    struct Case {
        const char* text;
        const char* trigger;
    };
    // Modifiers come out in the order CTRL, ALT, SHIFT, LOGO, whatever the text's order. The key
    // is spelled by the lookup, so "PgUp" becomes "Prior" and "+" becomes "plus".
    for (const Case& c : {Case{"Ctrl+Alt+R", "CTRL+ALT+r"},
                          Case{"alt + ctrl + r", "CTRL+ALT+r"},
                          Case{"Shift+F12", "SHIFT+F12"},
                          Case{"Win+Shift+1", "SHIFT+LOGO+1"},
                          Case{"Control+Super+PgUp", "CTRL+LOGO+Prior"},
                          Case{"Ctrl++", "CTRL+plus"},
                          Case{"Ctrl+Odd", ""},  // a name the portal could not read back
                          Case{"None", ""},
                          Case{"Ctrl+Foo", ""},
                          Case{"Ctrl+Shift", ""},
                          Case{"Hyper+R", ""}}) {
        EXPECT_EQ(PortalTrigger(c.text, FakeKeyName), c.trigger) << c.text;
    }
}

TEST(HotKeyTextTest, ShortcutsAreOnePerCombinationAndActAsOnX) {
    ProjectSettings project;
    // Every key starts as "None", so only the keys set below can form shortcuts.
    project.HotKeys.fill("None");
    project.HotKeys[size_t(Index("PauseKey"))] = "Ctrl+Shift+1";
    project.HotKeys[size_t(Index("ReloadKey"))] = "shift+ctrl+1";
    project.HotKeys[size_t(Index("LockedKey"))] = "Ctrl+Shift+1";
    project.HotKeys[size_t(Index("AppBarLeft"))] = "Ctrl+Shift+1";
    project.HotKeys[size_t(Index("ExitKey"))] = "F12";
    project.HotKeys[size_t(Index("PinKey"))] = "Ctrl+Foo";
    const auto shortcuts = HotKeyShortcuts(project, FakeKeyName);
    // The four Ctrl+Shift+1 entries, one written as "shift+ctrl+1", make one shortcut and F12
    // makes another. Ctrl+Foo names no key and is dropped, leaving two. The shortcut's Id is
    // ReloadKey, first in action order, and its Description joins each action's description in
    // that same order.
    ASSERT_EQ(shortcuts.size(), 2u);
    EXPECT_EQ(shortcuts[0].Id, "ReloadKey");
    EXPECT_EQ(shortcuts[0].Trigger, "CTRL+SHIFT+1");
    EXPECT_EQ(shortcuts[0].Description,
              "Reload the config, Pause or resume, Lock or unlock the position, Dock at the left");
    EXPECT_EQ(shortcuts[1].Id, "ExitKey");
    EXPECT_EQ(shortcuts[1].Trigger, "F12");
    // The same order HotKeyMatches gives on X.
    EXPECT_EQ(HotKeyShortcutActions(project, FakeKeyName, "ReloadKey"),
              (std::vector<int>{Index("ReloadKey"), Index("PauseKey"), Index("LockedKey"), Index("AppBarLeft")}));
    EXPECT_EQ(HotKeyShortcutActions(project, FakeKeyName, "ExitKey"), std::vector<int>{Index("ExitKey")});
    EXPECT_TRUE(HotKeyShortcutActions(project, FakeKeyName, "PauseKey").empty());
    EXPECT_TRUE(HotKeyShortcutActions(project, FakeKeyName, "PinKey").empty());
    // Every hot key index must have a description.
    for (int i = 0; i < ProjectSettings::kHotKeyCount; ++i) EXPECT_FALSE(HotKeyDescription(i).empty());
}

TEST(HotKeyTextTest, EveryMatchActsInTheActionOrderReloadFirst) {
    ProjectSettings project;
    project.HotKeys.fill("None");
    project.HotKeys[size_t(Index("PauseKey"))] = "Ctrl+Shift+P";
    project.HotKeys[size_t(Index("ReloadKey"))] = "ctrl+shift+p";
    project.HotKeys[size_t(Index("ExitKey"))] = "Ctrl+Shift+P";
    project.HotKeys[size_t(Index("AppBarLeft"))] = "Ctrl+Shift+P";
    project.HotKeys[size_t(Index("LockedKey"))] = "Ctrl+Shift+P";
    const HotKeyValues values = ParseHotKeys(project, FakeKeyCode);
    // 33 is the fake code of "p". Matches follow action order (Reload, Pause, Locked, AppBarLeft,
    // Exit), not the order the keys were set. The same key without modifiers, or no key, matches
    // nothing.
    const uint32_t pressed = 33 | kHotKeyCtrl | kHotKeyShift;
    EXPECT_EQ(HotKeyMatches(values, pressed),
              (std::vector<int>{Index("ReloadKey"), Index("PauseKey"), Index("LockedKey"), Index("AppBarLeft"),
                                Index("ExitKey")}));
    EXPECT_TRUE(HotKeyMatches(values, 33).empty());
    EXPECT_TRUE(HotKeyMatches(values, 0).empty());
}

// Records what the actions ask of the client.
class Recorder : public MessageHandler {
public:
    // Keeps every message with its parameters so the test can check exactly one was sent.
    int Message(int msg, long wParam, long lParam) override {
        sent.push_back({msg, wParam, lParam});
        return 0;
    }
    std::string TextMessage(int, long) override { return {}; }
    void ConfigFileMessage(const std::string&) override {}
    void CopyData(int, std::string) override {}
    std::vector<std::tuple<int, long, long>> sent;
};

TEST(HotKeyTextTest, ActionsGoThroughTheClientsMessages) {
    TClientWindow client(nullptr, "Keys");
    Recorder messages;
    int exits = 0;
    struct Case {
        const char* key;
        int msg;
        long wParam;
    };
    // Each action must send exactly one message with this id and wParam; several actions share an
    // id and differ only in wParam.
    for (const Case& c : {Case{"PauseKey", 40010, 0}, Case{"ToggleTrayIconKey", 40012, 0},
                          Case{"EditConfigKey", 40009, 0}, Case{"ToggleVisibilityKey", 40011, 0},
                          Case{"OnTopKey", 40006, 0}, Case{"PinKey", 40006, 1}, Case{"AppBarLeft", 40006, 6},
                          Case{"AppBarBottom", 40006, 7}, Case{"ClickThruKey", 40013, 2001},
                          Case{"SnapClientKey", 40013, 2004}}) {
        messages.sent.clear();
        RunHotKeyAction(Index(c.key), client, messages, [&] { ++exits; });
        ASSERT_EQ(messages.sent.size(), 1u) << c.key;
        EXPECT_EQ(std::get<0>(messages.sent[0]), c.msg) << c.key;
        EXPECT_EQ(std::get<1>(messages.sent[0]), c.wParam) << c.key;
    }
    EXPECT_EQ(exits, 0);
    // ExitKey is the action that reaches the exit callback; none of the actions above it did.
    RunHotKeyAction(Index("ExitKey"), client, messages, [&] { ++exits; });
    EXPECT_EQ(exits, 1);
    // The real message path: the pause key toggles the pause mark and pauses.
    TClientMessages real(client, nullptr);
    RunHotKeyAction(Index("PauseKey"), client, real, {});
    EXPECT_TRUE(client.PauseMark);
    EXPECT_TRUE(client.Paused());
}

}  // namespace
