/*
 * Checks IsNumericText under both decimal separators: each text must get the same verdict and
 * exact value either way. Both "1,5" and "1.5" read as 1.5, a leading blank and exponents are
 * accepted, a "$" prefix reads 16 from "$10", and grouped or trailing text is refused.
 */
#include "model/NumericText.h"

#include <gtest/gtest.h>

#include "support/Regional.h"

using namespace vantorel;

TEST(NumericText, WholeAndDecimalNumbersInEitherSeparator) {
    struct Case {
        const char* text;
        bool numeric;
        long double value;
    } cases[] = {
        {"1,5", true, 1.5L},   {"1.5", true, 1.5L},  {"42", true, 42},      {"-3", true, -3},
        {" 7", true, 7},       {"1e3", true, 1000},  {"3000000000", true, 3e9L},
        {"[Error]", false, 0}, {"", false, 0},      {"1.2.3", false, 0},   {"12 mb", false, 0},
        {"1,000.5", false, 0}, {"$10", true, 16},
    };
    for (char sep : {'.', ','}) {
        DecimalSeparatorGuard guard(sep);
        for (const auto& c : cases) {
            long double v = -1;
            EXPECT_EQ(IsNumericText(c.text, &v), c.numeric) << c.text << " sep " << sep;
            if (c.numeric) {
                EXPECT_EQ(v, c.value) << c.text;
            }
        }
    }
}
