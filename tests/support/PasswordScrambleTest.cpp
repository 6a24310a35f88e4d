#include "support/PasswordScramble.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST(PasswordScramble, KnownFormAndRoundTrip) {
    // First key 50461 (0xC51D): 'a' (97) ^ 0xC5 = 164; next key (50461 + 164) * 20726 + 6967.
    const uint16_t k2 = uint16_t((50461u + 164u) * 20726u + 6967u);
    const unsigned second = unsigned('b') ^ (k2 >> 8);
    EXPECT_EQ(PasswordScramble("ab", kFallbackScrambleKey),
              "164|" + std::to_string(second) + "|");
    for (const char* pw : {"", "a", "secret password", "Grüß"}) {
        for (uint16_t key : {uint16_t(0), uint16_t(255), kFallbackScrambleKey, uint16_t(65535)}) {
            auto back = PasswordUnscramble(PasswordScramble(pw, key), key);
            if (*pw == 0) EXPECT_FALSE(back.has_value());
            else EXPECT_EQ(back.value_or("<none>"), pw);
        }
    }
    // With a first key below 256 the first character is stored as its own code.
    EXPECT_EQ(PasswordScramble("A", 200), "65|");
    EXPECT_EQ(PasswordUnscramble(PasswordScramble("pw"), MachineScrambleKey()), "pw");
}

TEST(PasswordScramble, UnreadableTextIsEmpty) {
    for (const char* bad : {"", "12|x|", "abc", "1||2|", "999999|"})
        EXPECT_FALSE(PasswordUnscramble(bad, kFallbackScrambleKey).has_value()) << bad;
    // A password longer than the one-byte count is cut to 255 characters.
    EXPECT_EQ(PasswordUnscramble(PasswordScramble(std::string(300, 'x'), 7), 7)->size(), 255u);
}
