/*
 * Turns the hot key texts of a config into key values and portal shortcuts, and runs the action
 * behind each. SplitHotKey is the single parser. ParseHotKey maps its key name to a key code
 * through the caller's lookup and ORs in the modifier bits, while PortalTrigger maps the name to
 * the keyboard's own key name and builds the portal's text. Actions that share a combination get
 * equal values, and HotKeyMatches lists every action of a value in kActionOrder. One key press or
 * one portal shortcut can therefore run several actions in a fixed order.
 */
#include "client/HotKeyText.h"

#include <cctype>
#include <cstring>

#include "client/ClientWindow.h"
#include "client/MessageHandler.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// The platform's own names count too: X calls them Control and Super.
uint32_t ModifierBit(const std::string& name) {
    // Returns 0 for any name that is no modifier; callers use this both to reject a modifier part
    // and to reject a key that is itself a modifier.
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

// Position of a name in ProjectSettings::HotKeyNames, or -1 when it is not there; HotKeyMatches
// skips such names.
int IndexOf(const char* name) {
    for (int i = 0; i < ProjectSettings::kHotKeyCount; ++i)
        if (strcmp(ProjectSettings::HotKeyNames[size_t(i)], name) == 0) return i;
    return -1;
}

}  // namespace

// Each part is trimmed, so "shift + F12" gives the parts "shift" and "F12": Shift plus the key
// F12. Both outputs are cleared first and filled only on success.
bool SplitHotKey(const std::string& text, uint32_t& modifiers, std::string& key) {
    modifiers = 0;
    key.clear();
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        parts.push_back(Trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // "Ctrl++" names the plus key.
    std::string last = parts.back();
    // "Ctrl++" splits into "Ctrl", "" and "": the last empty part is dropped and the key becomes
    // "+", leaving "Ctrl" as the only modifier part. "Ctrl+" has a single empty part and fails
    // below.
    if (parts.size() >= 2 && last.empty() && parts[parts.size() - 2].empty()) {
        parts.pop_back();
        last.push_back('+');
    }
    // The key must be named, must not be "None" and must not be a modifier: "Ctrl+Shift" is
    // rejected.
    if (last.empty() || SameText(last, "None") || ModifierBit(last) != 0) return false;
    uint32_t mods = 0;
    // Every part but the last must be a modifier; naming one twice just sets its bit again.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const uint32_t bit = ModifierBit(parts[i]);
        if (bit == 0) return false;
        mods |= bit;
    }
    modifiers = mods;
    key = last;
    return true;
}

uint32_t ParseHotKey(const std::string& text, const KeyCodeLookup& keyCode) {
    uint32_t mods = 0;
    std::string name;
    if (!SplitHotKey(text, mods, name)) return 0;
    // A single letter or digit goes to the lookup lower-cased, as KeyCodeLookup expects; longer
    // names such as "F12" pass unchanged.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    const int code = keyCode ? keyCode(name) : 0;
    // Codes outside 8–255 count as unknown, so a code always fits under kHotKeyCodeMask and never
    // overlaps a modifier bit.
    if (code < 8 || code > 255) return 0;
    return uint32_t(code) | mods;
}

std::string PortalTrigger(const std::string& text, const KeyNameLookup& keyName) {
    uint32_t mods = 0;
    std::string name;
    if (!SplitHotKey(text, mods, name)) return {};
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    const std::string key = keyName ? keyName(name) : std::string();
    // A name the portal would have to guess at is no hot key here either.
    if (key.empty() || key.find_first_of("+ \t") != std::string::npos) return {};
    // The prefixes follow a fixed order whatever the order in the text: "Shift+Ctrl+a" becomes
    // "CTRL+SHIFT+" followed by the lookup's name for "a".
    std::string out;
    if (mods & kHotKeyCtrl) out += "CTRL+";
    if (mods & kHotKeyAlt) out += "ALT+";
    if (mods & kHotKeyShift) out += "SHIFT+";
    if (mods & kHotKeyWin) out += "LOGO+";
    return out + key;
}

std::string HotKeyDescription(int index) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"ReloadKey", "Reload the config"},
        {"PauseKey", "Pause or resume"},
        {"ToggleTrayIconKey", "Show or hide the tray icon"},
        {"EditConfigKey", "Edit the config file"},
        {"ToggleVisibilityKey", "Show or hide the window"},
        {"OnTopKey", "Always on top"},
        {"OnTopAbsKey", "Always on top (abs)"},
        {"NormalWindowKey", "Normal window behaviour"},
        {"PinKey", "Pin to desktop"},
        {"PinCompatibleKey", "Pin to desktop (compat. mode)"},
        {"AppBarTop", "Dock at the top"},
        {"AppBarRight", "Dock at the right"},
        {"AppBarBottom", "Dock at the bottom"},
        {"AppBarLeft", "Dock at the left"},
        {"LockedKey", "Lock or unlock the position"},
        {"DesignedKey", "Use the designed position or not"},
        {"ClickThruKey", "Click through or not"},
        {"SnapKey", "Snap to screen edges or not"},
        {"ExitKey", "Exit at once"},
        {"SnapClientKey", "Snap to other clients or not"}};
    // An index out of range gives empty text; a name the table lacks falls back to the name
    // itself.
    if (index < 0 || index >= ProjectSettings::kHotKeyCount) return {};
    for (const auto& [name, words] : kWords)
        if (strcmp(name, ProjectSettings::HotKeyNames[size_t(index)]) == 0) return words;
    return ProjectSettings::HotKeyNames[size_t(index)];
}

namespace {

// Stand-in values, equal where the triggers are, so HotKeyMatches orders the actions.
HotKeyValues TriggerValues(const ProjectSettings& project, const KeyNameLookup& keyName,
                           std::array<std::string, ProjectSettings::kHotKeyCount>& triggers) {
    // values[i] is i + 1 for the first key with a given trigger, the earlier key's value for a
    // repeat, and 0 for a text that is no portal hot key: if keys 2 and 5 share a trigger, both
    // get 3.
    HotKeyValues values{};
    for (size_t i = 0; i < values.size(); ++i) {
        triggers[i] = PortalTrigger(project.HotKeys[i], keyName);
        if (triggers[i].empty()) continue;
        values[i] = uint32_t(i + 1);
        for (size_t j = 0; j < i; ++j)
            if (triggers[j] == triggers[i]) {
                values[i] = values[j];
                break;
            }
    }
    return values;
}

}  // namespace

std::vector<HotKeyShortcut> HotKeyShortcuts(const ProjectSettings& project, const KeyNameLookup& keyName) {
    std::array<std::string, ProjectSettings::kHotKeyCount> triggers;
    const HotKeyValues values = TriggerValues(project, keyName, triggers);
    std::vector<HotKeyShortcut> out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] != uint32_t(i + 1)) continue;  // none, or an earlier key holds it
        HotKeyShortcut s{ProjectSettings::HotKeyNames[i], {}, triggers[i]};
        // Every action sharing the value is named, in acting order, joined by ", ".
        for (int index : HotKeyMatches(values, values[i]))
            s.Description += (s.Description.empty() ? "" : ", ") + HotKeyDescription(index);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<int> HotKeyShortcutActions(const ProjectSettings& project, const KeyNameLookup& keyName,
                                       const std::string& id) {
    std::array<std::string, ProjectSettings::kHotKeyCount> triggers;
    const HotKeyValues values = TriggerValues(project, keyName, triggers);
    // Only the first key holding a combination serves as a shortcut id; a later key sharing that
    // combination finds nothing here.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == ProjectSettings::HotKeyNames[i] && values[i] == uint32_t(i + 1))
            return HotKeyMatches(values, values[i]);
    return {};
}

HotKeyValues ParseHotKeys(const ProjectSettings& project, const KeyCodeLookup& keyCode) {
    HotKeyValues values{};
    // Values stay in HotKeyNames order, with 0 for each text ParseHotKey rejects.
    for (size_t i = 0; i < values.size(); ++i) values[i] = ParseHotKey(project.HotKeys[i], keyCode);
    return values;
}

std::vector<int> HotKeyMatches(const HotKeyValues& values, uint32_t pressed) {
    std::vector<int> out;
    // 0 stands for no hot key, so unset entries never match one another.
    if (pressed == 0) return out;
    // Walking kActionOrder rather than the values gives the acting order; a name missing from
    // HotKeyNames is skipped.
    for (const char* name : kActionOrder) {
        const int index = IndexOf(name);
        if (index >= 0 && values[size_t(index)] == pressed) out.push_back(index);
    }
    return out;
}

void RunHotKeyAction(int index, TClientWindow& client, MessageHandler& messages,
                     const std::function<void()>& exitNow) {
    // An index out of range does nothing.
    if (index < 0 || index >= ProjectSettings::kHotKeyCount) return;
    const std::string name = ProjectSettings::HotKeyNames[size_t(index)];
    // Window modes and options go the way of the messages (left and bottom swapped there).
    struct ModeKey {
        const char* name;
        int message;
    };
    // Each name appears in at most one entry of these two tables, and none of the names handled by
    // the chain below, so a mode or toggle name sends exactly one message and any other name sends
    // none.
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
        // Without an exit callback, the Exit key does nothing.
        if (exitNow) exitNow();
    } else {
        for (const auto& m : kModes)
            if (name == m.name) messages.Message(40006, m.message, 0);
        for (const auto& t : kToggles)
            if (name == t.name) messages.Message(40013, t.message, 0);
    }
}

}  // namespace vantorel
