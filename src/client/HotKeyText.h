#pragma once
// Global hot keys of a config: the text format ("Ctrl+Alt+R", "shift + F12"), the values
// (key code plus modifier bits), and what each one does.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/ProjectSettings.h"

namespace vantorel {

class MessageHandler;
class TClientWindow;

inline constexpr uint32_t kHotKeyShift = 0x2000;
inline constexpr uint32_t kHotKeyCtrl = 0x4000;
inline constexpr uint32_t kHotKeyAlt = 0x8000;
inline constexpr uint32_t kHotKeyWin = 0x10000;
inline constexpr uint32_t kHotKeyCodeMask = 0x1FFF;

// The key code (8-255) of a key name, 0 when the keyboard has no such key. Single letters and
// digits come lower-cased.
using KeyCodeLookup = std::function<int(const std::string& name)>;

// 0 for "None", an empty text, a modifier part that is no modifier, a key that is a modifier,
// or a key name the lookup does not know.
uint32_t ParseHotKey(const std::string& text, const KeyCodeLookup& keyCode);
// The modifier bits and the key name of a text, split the way ParseHotKey splits it; false when
// it is no hot key whatever the keyboard ("None", a modifier part that is no modifier...).
bool SplitHotKey(const std::string& text, uint32_t& modifiers, std::string& key);

// Where keys cannot be grabbed (Wayland), the desktop portal binds shortcuts it is given as
// text. The lookup gives the keyboard's own name of a key (the keysym name, "Prior" for
// "PgUp"), empty when there is none.
using KeyNameLookup = std::function<std::string(const std::string& name)>;
// The portal's shortcut text ("CTRL+ALT+r"); empty when the text is no hot key.
std::string PortalTrigger(const std::string& text, const KeyNameLookup& keyName);
// What the hot key of HotKeyNames[index] does, in words for the portal's list of shortcuts.
std::string HotKeyDescription(int index);
struct HotKeyShortcut {
    std::string Id, Description, Trigger;
};
// One shortcut per combination, in the order of HotKeyNames, named after the first key holding
// it (an earlier key holds a combination on X too); the description names every action.
std::vector<HotKeyShortcut> HotKeyShortcuts(const ProjectSettings& project, const KeyNameLookup& keyName);
// The indexes a shortcut id stands for, in the order they act (as HotKeyMatches); empty for an
// id that is none of the config's.
std::vector<int> HotKeyShortcutActions(const ProjectSettings& project, const KeyNameLookup& keyName,
                                       const std::string& id);
// The twenty values in the order of ProjectSettings::HotKeyNames.
using HotKeyValues = std::array<uint32_t, ProjectSettings::kHotKeyCount>;
HotKeyValues ParseHotKeys(const ProjectSettings& project, const KeyCodeLookup& keyCode);
// The indexes (into HotKeyNames) of every value equal to `pressed`, in the order they act.
std::vector<int> HotKeyMatches(const HotKeyValues& values, uint32_t pressed);
// Does what the hot key of HotKeyNames[index] does; `exitNow` ends the program at once.
void RunHotKeyAction(int index, TClientWindow& client, MessageHandler& messages,
                     const std::function<void()>& exitNow);

}  // namespace vantorel
