/*
 * Checks the text and number helpers: parsing a float with a given decimal separator, printing
 * floats in general or fixed form with printf's digits, comparing and replacing without regard to
 * case, trimming and splitting, checking UTF-8 and cutting it by code point, and taking number and
 * date patterns from a locale.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/NumberFormat.h"
#include "support/Regional.h"

using namespace vantorel;

TEST(Text, ParseFloat) {
    struct Case {
        const char* text;
        char sep;
        bool ok;
        long double value;
    } cases[] = {
        {"1.5", '.', true, 1.5L},   {" -2.25 ", '.', true, -2.25L}, {".5", '.', true, 0.5L},
        {"5.", '.', true, 5.0L},    {"1e3", '.', true, 1000.0L},    {"1E-2", '.', true, 0.01L},
        {"1,5", ',', true, 1.5L},   {"1.5", ',', false, 0},         {"1,5", '.', false, 0},
        {"", '.', false, 0},        {".", '.', false, 0},           {"1e", '.', false, 0},
        {"1.2.3", '.', false, 0},   {"abc", '.', false, 0},         {"1e99999", '.', false, 0},
        {"+7", '.', true, 7.0L},
    };
    for (const auto& c : cases) {
        // Blanks around the number are allowed, but the separator must be the one passed: "1.5"
        // fails under ",", and a value out of range such as "1e99999" is refused.
        auto v = ParseFloat(c.text, c.sep);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(Text, FloatToStrGeneralForm) {
    struct Case {
        long double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1.5L, "1.5"},
        {-2, "-2"},
        {14.508333333333333333L, "14.5083333333333"},
        {0.1L + 0.2L, "0.3"},
        {1e-5L, "0.00001"},
        {1.5e-6L, "1.5E-6"},
        {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},
        {1.25e20L, "1.25E20"},
        {100, "100"},
        {0.000123L, "0.000123"},
    };
    // With 15 significant digits 0.1 + 0.2 rounds to "0.3". The exponent form starts at 1E15 and
    // below 0.00001, so 1e-5 stays plain while 1.5e-6 does not.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, 15, '.'), c.text);
    EXPECT_EQ(FloatToStr(1.5L, 15, ','), "1,5");
}

TEST(Text, FormatFixed) {
    struct Case {
        long double value;
        int decimals;
        bool thousands;
        const char* text;
    } cases[] = {
        {1523.0703L, 2, false, "1523.07"}, {1234567.891L, 2, true, "1,234,567.89"},
        {999, 0, true, "999"},             {1000, 0, true, "1,000"},
        {-1234.5L, 1, true, "-1,234.5"},   {-0.001L, 2, false, "0.00"},
        {12, 3, false, "12.000"},          {123456, 0, true, "123,456"},
    };
    // A value that rounds to zero prints without a minus: -0.001 to two decimals gives "0.00".
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.thousands, '.', ','), c.text) << c.text;
    // The two separators can swap places, giving "1.234,5".
    EXPECT_EQ(FormatFixed(1234.5L, 1, true, ',', '.'), "1.234,5");
}

TEST(Text, NumbersKeepPrintfsDigits) {
    // Figures take a faster path than printf; the digits must stay printf's, ties included.
    std::mt19937_64 rng(5);
    std::vector<double> values = {
        0.5,    2.5,  1.005, 0.125, -0.125, 1e15 + 0.5, 123456789012345678.0,
        99.995, 1e-7, -3e21, 4.35,  0.045,  1.0 / 3};
    for (int i = 0; i < 400; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
        // ldexp spreads the random mantissas over powers of two from 2^-30 to 2^59.
        values.push_back(std::ldexp(mantissa, int(rng() % 90) - 30));
    }
    char ref[160];
    for (const double v : values) {
        for (int p = 1; p <= 18; ++p) {
            // %.*Le with p − 1 decimals gives p significant digits, the same as FloatToStr's
            // precision p; the two are compared as numbers because their layouts differ.
            snprintf(ref, sizeof ref, "%.*Le", p - 1, static_cast<long double>(v));
            ASSERT_EQ(std::strtold(FloatToStr(v, p, '.').c_str(), nullptr),
                      std::strtold(ref, nullptr))
                << ref << " at precision " << p;
        }
        for (int d = 0; d <= 18; ++d) {
            snprintf(ref, sizeof ref, "%.*Lf", d, static_cast<long double>(v));
            std::string want = ref;
            // printf keeps the sign of a negative value that rounds to zero, as in "-0.00";
            // FormatFixed drops it, so the reference drops it too.
            if (want.find_first_not_of("-0.") == std::string::npos && want[0] == '-')
                want.erase(0, 1);
            ASSERT_EQ(FormatFixed(v, d, false, '.', ','), want) << v << " to " << d << " decimals";
        }
    }
}

TEST(Text, CaseAndReplace) {
    EXPECT_TRUE(SameText("TTextOutput", "ttextoutput"));
    EXPECT_FALSE(SameText("abc", "abd"));
    // Inserted text is not searched again, so each "%v" is doubled only once.
    EXPECT_EQ(ReplaceAll("a%va%v", "%v", "%v%v"), "a%v%va%v%v");
    EXPECT_EQ(ReplaceAllText("Hello HELLO", "hello", "x"), "x x");
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    // Empty fields count: "a|b||" gives a, b and two empty fields.
    EXPECT_EQ(Split("a|b||", '|').size(), 4u);
}

TEST(Text, Utf8) {
    EXPECT_TRUE(IsValidUtf8("Grüß €"));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(IsValidUtf8("abc\xE2\x82"));   // cut short
    EXPECT_EQ(DecodeText("caf\xe9"), "café");
    EXPECT_EQ(Utf8Length("Grüß €"), 6u);
    // Lengths and positions count code points, not bytes, and Utf8Mid counts from 0, so position 2
    // is "ü".
    EXPECT_EQ(Utf8Left("Grüß €", 3), "Grü");
    EXPECT_EQ(Utf8Mid("Grüß €", 2, 3), "üß ");
    // Asking for more than the text holds returns the whole text.
    EXPECT_EQ(Utf8Left("ab", 5), "ab");
}

TEST(Regional, LocaleSettings) {
    // The "C" locale gives US-style patterns.
    FormatSettings us = FormatSettings::FromLocale("C");
    EXPECT_EQ(us.DecimalSeparator, '.');
    EXPECT_EQ(us.ShortDateFormat, "m/d/yyyy");
    EXPECT_EQ(us.LongTimeFormat, "h:nn:ss ampm");
    EXPECT_EQ(PatternFromStrftime("%d.%m.%Y"), "dd.mm.yyyy");
    EXPECT_EQ(PatternFromStrftime("%H:%M:%S"), "hh:nn:ss");
    // An unknown locale falls back to "." as the separator.
    EXPECT_EQ(FormatSettings::FromLocale("no_such_locale.UTF-8").DecimalSeparator, '.');
}
