/*
 * Tests key naming and event texts. KeyName maps a virtual-key code to a bracketed name and falls
 * back to typed text when the code has none. Keysyms are converted both to codes and to the text
 * shown. KeyEventText puts modifier names before a '|' and the key after it. DropListText and
 * ListsAction build and match '|'-ended lists.
 */
#include "inputs/KeyName.h"

#include <gtest/gtest.h>

#include "inputs/InputEvents.h"

using namespace vantorel;

namespace {

TEST(KeyName, NamedCodes) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {8, "[VK_BACK]"},
        {13, "[VK_RETURN]"},
        {16, "[VK_SHIFT]"},
        {17, "[VK_CONTROL]"},
        {18, "[VK_MENU]"},
        {44, "[VK_SNAPSHOT]"},
        {47, "[VK_HELP]"},
        {96, "[VK_NUMPAD0]"},
        {105, "[VK_NUMPAD9]"},
        {108, "[VK_SEPARATOR]"},
        {111, "[VK_DIVIDE]"},
        {112, "[VK_F1]"},
        {116, "[VK_F5]"},
        {135, "[VK_F24]"},
        {144, "[VK_NUMLOCK]"},
        {165, "[VK_RMENU]"},
        {250, "[VK_PLAY]"},
        {251, "[VK_ZOOM]"},
        // No name of their own.
        {0, ""},
        {48, ""},
        {65, ""},
        {91, ""},
        {106, ""},
        {107, ""},
        {136, ""},
        {252, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyName(c.code), c.name) << c.code;
    int named = 0;
    // Scanning all codes from 0 to 255 proves exactly 74 have names.
    for (int code = 0; code < 256; ++code) named += !KeyName(code).empty();
    EXPECT_EQ(named, 74);
}

// Typed text is used only when the code has no name, and it is kept to two characters.
TEST(KeyName, OtherKeysGiveWhatTheyType) {
    EXPECT_EQ(KeyName(65, "a"), "a");
    EXPECT_EQ(KeyName(65, "A"), "A");
    EXPECT_EQ(KeyName(106, "*"), "*");
    EXPECT_EQ(KeyName(65, ""), ""); // a dead key
    EXPECT_EQ(KeyName(222, "\xc2\xb4"
                           "e"),
              "\xc2\xb4"
              "e"); // two characters
    // Code 0 has no name, so the text is used and cut to its first two characters: "abc" gives
    // "ab".
    EXPECT_EQ(KeyName(0, "abc"), "ab");
    EXPECT_EQ(KeyName(116, "x"), "[VK_F5]"); // a name wins
}

// Each keysym is checked for both the code and the text. A keysym with code 0 still yields its
// text, and KP_Multiply maps to 106, which has no name, so it yields "*".
TEST(KeyName, KeysymsFromTheKeyboardMap) {
    struct Case {
        uint32_t keysym;
        int code;
        const char* text;
    } cases[] = {
        {0x61, 65, "a"}, // a
        {0x41, 65, "A"}, // A (shifted)
        {0x37, 55, "7"},
        {0x26, 55, "&"}, // shift+7 on a US layout
        {0x3b, 186, ";"},
        {0xe4, 0, "\xc3\xa4"},          // adiaeresis
        {0x10020ac, 0, "\xe2\x82\xac"}, // a Unicode keysym
        {0xffc2, 116, "[VK_F5]"},
        {0xffd5, 135, "[VK_F24]"},
        {0xffe1, 16, "[VK_SHIFT]"}, // Shift_L, as the key-down message has it
        {0xffe4, 17, "[VK_CONTROL]"},
        {0xffea, 18, "[VK_MENU]"},
        {0xff0d, 13, "[VK_RETURN]"},
        {0xff8d, 13, "[VK_RETURN]"}, // KP_Enter
        {0xffb3, 99, "[VK_NUMPAD3]"},
        {0xff9c, 35, "[VK_END]"}, // KP_End, NumLock off
        {0xffaa, 106, "*"},       // KP_Multiply has no name
        {0xffab, 107, "+"},
        {0xffad, 109, "[VK_SUBTRACT]"},
        {0xff61, 44, "[VK_SNAPSHOT]"},
        {0xff13, 19, "[VK_PAUSE]"},
        {0xffeb, 91, ""}, // Super_L types nothing
        {0xfe51, 0, ""},  // dead_acute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.code) << std::hex << c.keysym;
        EXPECT_EQ(KeyNameFromKeysym(c.keysym), c.text) << std::hex << c.keysym;
    }
}

// Modifiers always come in shift, ctrl, alt order, and ctrl is written "[VK_CTRL]". With no
// modifier, the text starts with the bar.
TEST(KeyName, KeyEventTexts) {
    EXPECT_EQ(KeyEventText(true, false, false, KeyNameFromKeysym(0x41)), "[VK_SHIFT]|A");
    EXPECT_EQ(KeyEventText(false, false, false, KeyNameFromKeysym(0xffc2)), "|[VK_F5]");
    EXPECT_EQ(KeyEventText(false, true, false, KeyNameFromKeysym(0xffc2)), "[VK_CTRL]|[VK_F5]");
    EXPECT_EQ(KeyEventText(true, true, true, "x"), "[VK_SHIFT][VK_CTRL][VK_ALT]|x");
}

// Paths come out in reverse order, each followed by '|'. A name is cut by characters, not bytes:
// 300 two-byte characters keep 254, not 127.
TEST(InputEvents, DropList) {
    EXPECT_EQ(DropListText({"/d/a.txt", "/d/b.txt"}), "/d/b.txt|/d/a.txt|");
    EXPECT_EQ(DropListText({}), "");
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "\xc3\xa4"; // 300 characters, 600 bytes
    std::string cut;
    for (int i = 0; i < 254; ++i) cut += "\xc3\xa4";
    EXPECT_EQ(DropListText({longName}), cut + "|");
}

// Only whole items match, so 501 misses "5010|" and 5010 misses "50101|". Leading or missing bars
// do not matter, and an empty list matches nothing.
TEST(InputEvents, ListsAction) {
    struct Case {
        const char* list;
        int id;
        bool listed;
    } cases[] = {
        {"5010|5011|", 5010, true}, {"5010|5011|", 5011, true}, {"5010|5011|", 501, false},
        {"50101|", 5010, false},    {"", 5010, false},          {"5001", 5001, true},
        {"|5001|", 5001, true},     {"5001|", 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ListsAction(c.list, c.id), c.listed) << c.list << c.id;
}

} // namespace
