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
// The twenty values in the order of ProjectSettings::HotKeyNames.
using HotKeyValues = std::array<uint32_t, ProjectSettings::kHotKeyCount>;
HotKeyValues ParseHotKeys(const ProjectSettings& project, const KeyCodeLookup& keyCode);
// The indexes (into HotKeyNames) of every value equal to `pressed`, in the order they act.
std::vector<int> HotKeyMatches(const HotKeyValues& values, uint32_t pressed);
// Does what the hot key of HotKeyNames[index] does; `exitNow` ends the program at once.
void RunHotKeyAction(int index, TClientWindow& client, MessageHandler& messages,
                     const std::function<void()>& exitNow);

}  // namespace vantorel
