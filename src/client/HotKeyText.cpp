#include "client/HotKeyText.h"

#include <cstring>

#include "client/ClientWindow.h"
#include "client/MessageHandler.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// The platform's own names count too: X calls them Control and Super.
uint32_t ModifierBit(const std::string& name) {
    if (SameText(name, "Shift")) return kHotKeyShift;
    if (SameText(name, "Ctrl") || SameText(name, "Control")) return kHotKeyCtrl;
    if (SameText(name, "Alt")) return kHotKeyAlt;
    if (SameText(name, "Win") || SameText(name, "Super")) return kHotKeyWin;
    return 0;
}

// Action order: the order in which matches act.
const char* const kActionOrder[] = {
    "ReloadKey", "PauseKey",   "ToggleTrayIconKey", "EditConfigKey", "ToggleVisibilityKey",
    "OnTopKey",  "OnTopAbsKey", "NormalWindowKey",  "PinKey",        "PinCompatibleKey",
    "LockedKey", "DesignedKey", "ClickThruKey",     "SnapKey",       "SnapClientKey",
    "AppBarTop", "AppBarLeft",  "AppBarBottom",     "AppBarRight",   "ExitKey"};

int IndexOf(const char* name) {
    for (int i = 0; i < ProjectSettings::kHotKeyCount; ++i)
        if (strcmp(ProjectSettings::HotKeyNames[size_t(i)], name) == 0) return i;
    return -1;
}

}  // namespace

uint32_t ParseHotKey(const std::string& text, const KeyCodeLookup& keyCode) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        parts.push_back(Trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // "Ctrl++" names the plus key.
    std::string key = parts.back();
    if (parts.size() >= 2 && key.empty() && parts[parts.size() - 2].empty()) {
        parts.pop_back();
        key.push_back('+');
    }
    if (key.empty() || SameText(key, "None") || ModifierBit(key) != 0) return 0;
    uint32_t mods = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const uint32_t bit = ModifierBit(parts[i]);
        if (bit == 0) return 0;
        mods |= bit;
    }
    std::string name = key;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    const int code = keyCode ? keyCode(name) : 0;
    if (code < 8 || code > 255) return 0;
    return uint32_t(code) | mods;
}

HotKeyValues ParseHotKeys(const ProjectSettings& project, const KeyCodeLookup& keyCode) {
    HotKeyValues values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = ParseHotKey(project.HotKeys[i], keyCode);
    return values;
}

std::vector<int> HotKeyMatches(const HotKeyValues& values, uint32_t pressed) {
    std::vector<int> out;
    if (pressed == 0) return out;
    for (const char* name : kActionOrder) {
        const int index = IndexOf(name);
        if (index >= 0 && values[size_t(index)] == pressed) out.push_back(index);
    }
    return out;
}

void RunHotKeyAction(int index, TClientWindow& client, MessageHandler& messages,
                     const std::function<void()>& exitNow) {
    if (index < 0 || index >= ProjectSettings::kHotKeyCount) return;
    const std::string name = ProjectSettings::HotKeyNames[size_t(index)];
    // Window modes and options go the way of the messages (left and bottom swapped there).
    struct ModeKey {
        const char* name;
        int message;
    };
    static const ModeKey kModes[] = {{"OnTopKey", 0},  {"OnTopAbsKey", 3}, {"NormalWindowKey", 2},
                                     {"PinKey", 1},    {"PinCompatibleKey", 4}, {"AppBarTop", 5},
                                     {"AppBarLeft", 6}, {"AppBarBottom", 7}, {"AppBarRight", 8}};
    static const ModeKey kToggles[] = {
        {"LockedKey", 2000}, {"ClickThruKey", 2001}, {"DesignedKey", 2002}, {"SnapKey", 2003}, {"SnapClientKey", 2004}};
    if (name == "ReloadKey") {
        client.ReloadWith(client.ConfigFileName());
    } else if (name == "PauseKey") {
        messages.Message(40010, 0, 0);
    } else if (name == "ToggleTrayIconKey") {
        messages.Message(40012, 0, 0);
    } else if (name == "EditConfigKey") {
        messages.Message(40009, 0, 0);
    } else if (name == "ToggleVisibilityKey") {
        messages.Message(40011, 0, 0);
    } else if (name == "ExitKey") {
        if (exitNow) exitNow();
    } else {
        for (const auto& m : kModes)
            if (name == m.name) messages.Message(40006, m.message, 0);
        for (const auto& t : kToggles)
            if (name == t.name) messages.Message(40013, t.message, 0);
    }
}

}  // namespace vantorel
