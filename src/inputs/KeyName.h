#pragma once
// Key texts of the key-pressed event, keyed by Windows virtual-key codes, and the mapping from
// X keysyms to those codes and to the characters a key types.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

// "[VK_F5]" for a code with a name of its own, else "".
std::string KeyName(int virtualKey);
// The key's text: its bracket name, else the characters it typed (at most two; "" for none
// or a dead key).
std::string KeyName(int virtualKey, std::string_view typed);

// The Windows virtual-key code of an X keysym as the key-down message reports it (both Shift
// keys are 16, both Ctrl keys 17, both Alt keys 18); 0 when there is none.
int VirtualKeyFromKeysym(uint32_t keysym);
// The characters a keysym types (UTF-8); "" for function and dead keys.
std::string KeysymText(uint32_t keysym);
// KeyName of a keysym.
std::string KeyNameFromKeysym(uint32_t keysym);

// The whole text of the key-pressed event: "[VK_SHIFT]", "[VK_CTRL]" and "[VK_ALT]" for the
// held modifiers, "|", then the key's text.
std::string KeyEventText(bool shift, bool ctrl, bool alt, std::string_view keyName);

} // namespace vantorel
