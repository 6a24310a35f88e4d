/*
 * Turns key codes into the texts of the key-pressed event, and X keysyms into those codes and into
 * typed characters. KeyName tries the numeric ranges, then the name table; the two-argument form
 * falls back to the typed characters. VirtualKeyFromKeysym tries letter, digit and range rules,
 * then the keysym table, then ASCII punctuation by its US-layout key.
 */
#include "inputs/KeyName.h"

#include "support/Text.h"

namespace vantorel {

namespace {

struct NamedKey {
    int code;
    const char* name;
};

constexpr NamedKey kNamedKeys[] = {
    {8, "BACK"},       {9, "TAB"},         {12, "CLEAR"},     {13, "RETURN"},   {16, "SHIFT"},
    {17, "CONTROL"},   {18, "MENU"},       {19, "PAUSE"},     {20, "CAPITAL"},  {27, "ESCAPE"},
    {32, "SPACE"},     {33, "PRIOR"},      {34, "NEXT"},      {35, "END"},      {36, "HOME"},
    {37, "LEFT"},      {38, "UP"},         {39, "RIGHT"},     {40, "DOWN"},     {41, "SELECT"},
    {42, "PRINT"},     {43, "EXECUTE"},    {44, "SNAPSHOT"},  {45, "INSERT"},   {46, "DELETE"},
    {47, "HELP"},      {108, "SEPARATOR"}, {109, "SUBTRACT"}, {110, "DECIMAL"}, {111, "DIVIDE"},
    {144, "NUMLOCK"},  {145, "SCROLL"},    {160, "LSHIFT"},   {161, "RSHIFT"},  {162, "LCONTROL"},
    {163, "RCONTROL"}, {164, "LMENU"},     {165, "RMENU"},    {250, "PLAY"},    {251, "ZOOM"},
};

// Searched linearly for the first match; several keysyms share one code, and only keysyms that the
// rules before the loop did not catch reach this table.
struct KeysymCode {
    uint32_t keysym;
    int code;
};

// Keysyms of keys that type nothing, or whose code is not their character's.
constexpr KeysymCode kKeysymCodes[] = {
    {0xff08, 8},   {0xff09, 9},   {0xfe20, 9},   {0xff0b, 12},  {0xff0d, 13},  {0xff8d, 13},
    {0xffe1, 16},  {0xffe2, 16},  {0xffe3, 17},  {0xffe4, 17},  {0xffe9, 18},  {0xffea, 18},
    {0xffe7, 18},  {0xffe8, 18},  {0xfe03, 18},  {0xff13, 19},  {0xffe5, 20},  {0xff1b, 27},
    {0xff80, 32},  {0xff55, 33},  {0xff9a, 33},  {0xff56, 34},  {0xff9b, 34},  {0xff57, 35},
    {0xff9c, 35},  {0xff50, 36},  {0xff95, 36},  {0xff51, 37},  {0xff96, 37},  {0xff52, 38},
    {0xff97, 38},  {0xff53, 39},  {0xff98, 39},  {0xff54, 40},  {0xff99, 40},  {0xff60, 41},
    {0xff62, 43},  {0xff61, 44},  {0xff63, 45},  {0xff9e, 45},  {0xffff, 46},  {0xff9f, 46},
    {0xff6a, 47},  {0xff9d, 12},  {0xffaa, 106}, {0xffab, 107}, {0xffac, 108}, {0xffad, 109},
    {0xffae, 110}, {0xffaf, 111}, {0xff7f, 144}, {0xff14, 145}, {0xffeb, 91},  {0xffec, 92},
    {0xff67, 93},  {0xff69, 3},   {0xff6b, 3},
};

// US-layout codes of the punctuation keys, unshifted and shifted.
constexpr std::string_view kOemChars[] = {";:", "=+", ",<", "-_", ".>", "/?", "`~"};
// Index-matched to kOemChars: ";:" gives 186 and "`~" gives 192.
constexpr int kOemCodes[] = {186, 187, 188, 189, 190, 191, 192};
constexpr std::string_view kOemChars2[] = {"[{", "\\|", "]}", "'\""};
constexpr int kOemCodes2[] = {219, 220, 221, 222};
// A character's position is its digit: '!' at index 1 gives '1'.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

} // namespace

std::string KeyName(int virtualKey) {
    // Codes 96 to 105 give "[VK_NUMPAD0]" to "[VK_NUMPAD9]".
    if (virtualKey >= 96 && virtualKey <= 105)
        return "[VK_NUMPAD" + std::to_string(virtualKey - 96) + "]";
    // Codes 112 to 135 give F1 to F24: 116 - 111 = 5, so "[VK_F5]".
    if (virtualKey >= 112 && virtualKey <= 135)
        return "[VK_F" + std::to_string(virtualKey - 111) + "]";
    for (const auto& k : kNamedKeys)
        if (k.code == virtualKey) return std::string("[VK_") + k.name + "]";
    return {};
}

std::string KeyName(int virtualKey, std::string_view typed) {
    std::string name = KeyName(virtualKey);
    return name.empty() ? Utf8Left(typed, 2) : name;
}

int VirtualKeyFromKeysym(uint32_t keysym) {
    // Lower and upper case give the same code: 'a' and 'A' are both 65.
    if (keysym >= 'a' && keysym <= 'z') return int(keysym - 'a' + 'A');
    if (keysym >= 'A' && keysym <= 'Z') return int(keysym);
    if (keysym >= '0' && keysym <= '9') return int(keysym);
    if (keysym == ' ') return 32;
    // 0xffb0 + 3 gives 99, named "[VK_NUMPAD3]".
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return int(96 + keysym - 0xffb0);  // keypad digits
    // 0xffbe gives 112 ("[VK_F1]") and 0xffd5 gives 135 ("[VK_F24]").
    if (keysym >= 0xffbe && keysym <= 0xffd5) return int(112 + keysym - 0xffbe); // F1-F24
    for (const auto& k : kKeysymCodes)
        if (k.keysym == keysym) return k.code;
    // Leftover ASCII punctuation goes to its US-layout key: a shifted digit gives the digit ('@'
    // gives 50), and other characters give the code of the pair holding them (';' and ':' both
    // give 186).
    if (keysym < 0x80) {
        const char c = char(keysym);
        if (size_t p = kShiftedDigits.find(c); p != std::string_view::npos) return int('0' + p);
        for (size_t i = 0; i < std::size(kOemChars); ++i)
            if (kOemChars[i].find(c) != std::string_view::npos) return kOemCodes[i];
        for (size_t i = 0; i < std::size(kOemChars2); ++i)
            if (kOemChars2[i].find(c) != std::string_view::npos) return kOemCodes2[i];
    }
    // KeyName has no name for 0, so such a key falls back to its typed text.
    return 0;
}

std::string KeysymText(uint32_t keysym) {
    char32_t cp = 0;
    // Printable ASCII and the Latin-1 block stand for their own code point.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        cp = keysym;
    else if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        cp = keysym - 0x01000000;
    else if (keysym >= 0xffb0 && keysym <= 0xffb9)
        cp = U'0' + (keysym - 0xffb0);
    else {
        switch (keysym) {
        case 0xff08:
            cp = U'\b';
            break;
        case 0xff09:
        case 0xfe20:
        case 0xff89:
            cp = U'\t';
            break;
        case 0xff0d:
        case 0xff8d:
            cp = U'\r';
            break;
        case 0xff1b:
            cp = 0x1b;
            break;
        case 0xff80:
            cp = U' ';
            break;
        case 0xffaa:
            cp = U'*';
            break;
        case 0xffab:
            cp = U'+';
            break;
        case 0xffac:
            cp = U',';
            break;
        case 0xffad:
            cp = U'-';
            break;
        case 0xffae:
            cp = U'.';
            break;
        case 0xffaf:
            cp = U'/';
            break;
        case 0xffbd:
            cp = U'=';
            break;
        case 0x20ac:
            cp = 0x20ac;
            break; // EuroSign
        // Any other keysym types nothing, so its key text is only a bracket name or "".
        default:
            return {};
        }
    }
    std::string out;
    AppendUtf8(out, cp);
    return out;
}

std::string KeyNameFromKeysym(uint32_t keysym) {
    // For example, keypad "*" (0xffaa) gives code 106, which has no name, so the typed "*" becomes
    // the key's text.
    return KeyName(VirtualKeyFromKeysym(keysym), KeysymText(keysym));
}

std::string KeyEventText(bool shift, bool ctrl, bool alt, std::string_view keyName) {
    std::string text;
    // Modifiers come in the fixed order Shift, Ctrl, Alt: Shift and Ctrl with F5 give
    // "[VK_SHIFT][VK_CTRL]|[VK_F5]", and no modifier with "a" gives "|a".
    if (shift) text += "[VK_SHIFT]";
    if (ctrl) text += "[VK_CTRL]";
    if (alt) text += "[VK_ALT]";
    text += '|';
    text += keyName;
    return text;
}

} // namespace vantorel
