/*
 * Sets the display DPI case by case and checks how ScaleLength turns designed lengths into display
 * lengths, then checks the inverse and floating-point conversions at 144 DPI. The DPI in force
 * beforehand is restored at the end.
 */
#include "graphics/DisplayScale.h"

#include <gtest/gtest.h>

#include <climits>

#include "graphics/Font.h"

using namespace vantorel;

namespace {

TEST(DisplayScale, LengthsFollowTheDpi) {
    struct Case {
        int dpi, designed, scaled;
    };
    // At 144 DPI the factor is 1.5, so 7 (10.5) is expected as 11 and -7 as -11. At 48 DPI, 1
    // stays 1 and 3 (1.5) becomes 2.
    const Case cases[] = {
        {96, 7, 7},
        {96, INT_MAX, INT_MAX},
        {144, 7, 11},
        {144, -7, -11},
        {144, 1, 2},
        {192, 1, 2},
        {72, 1, 1},
        {48, 1, 1},
        {48, -1, -1},
        {48, 3, 2},
        {192, 0, 0},
        {480, INT_MAX, INT_MAX},
        {480, INT_MIN, INT_MIN},
        {0, 5, 5},      // unknown: 96
        {1000, 10, 50}, // kept at 480
    };
    const int previous = DisplayDpi();
    for (const Case& c : cases) {
        SetDisplayDpi(c.dpi);
        EXPECT_EQ(ScaleLength(c.designed), c.scaled) << c.dpi << " " << c.designed;
    }
    SetDisplayDpi(144);
    EXPECT_EQ(UnscaleLength(11), 7);
    EXPECT_FLOAT_EQ(ScaleCoordinate(10.5f), 15.75f);
    EXPECT_FLOAT_EQ(UnscaleCoordinate(15.75f), 10.5f);
    EXPECT_DOUBLE_EQ(DisplayScale(), 1.5);
    SetDisplayDpi(previous);
}

} // namespace
