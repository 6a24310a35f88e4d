#include "outputs/PieOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "../graphics/SurfaceChecks.h"
#include "OutputTestSupport.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kBlue = 0xFF0000FF;
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kNone = 0;

// The pie of the output (10, 10)-(110, 110): centre (60, 60), radius 50. One pixel in the
// middle of each quarter, 38 px from the centre (clear of the axes and of a half-size hole).
struct Quarters {
    TColor32 upperLeft, upperRight, lowerLeft, lowerRight;
    bool operator==(const Quarters&) const = default;
};

Quarters Read(const TBitmap32& s) {
    return {s.Pixel(33, 33), s.Pixel(87, 33), s.Pixel(33, 87), s.Pixel(87, 87)};
}

std::ostream& operator<<(std::ostream& os, const Quarters& q) {
    return os << std::hex << q.upperLeft << " " << q.upperRight << " " << q.lowerLeft << " "
              << q.lowerRight;
}

const std::string kRect = "Left=10\nTop=10\nRight=110\nBottom=110\nMax=100\n";

TEST(PieOutput, SlicesByQuarter) {
    DecimalSeparatorGuard dot('.');
    const std::string alert =
        "AllowAlertValue=1\nAlertWhen=0\nAlertValue=50\nAlertColor=FF0000FF\n";
    struct Case {
        std::string keys;
        std::vector<std::string> values; // painted in turn; the last frame is checked
        Quarters expected;
    } cases[] = {
        // From 12 o'clock counter-clockwise.
        {"", {"25"}, {kGreen, kNone, kNone, kNone}},
        {"", {"50"}, {kGreen, kNone, kGreen, kNone}},
        {"", {"75"}, {kGreen, kNone, kGreen, kGreen}},
        {"", {"100"}, {kGreen, kGreen, kGreen, kGreen}},
        {"", {"250"}, {kGreen, kGreen, kGreen, kGreen}},
        // Clockwise.
        {"Sweep=-360\n", {"25"}, {kNone, kGreen, kNone, kNone}},
        {"Sweep=-360\n", {"75"}, {kNone, kGreen, kGreen, kGreen}},
        // From 3 o'clock, from 9 o'clock clockwise.
        {"StartAngle=0\n", {"25"}, {kNone, kGreen, kNone, kNone}},
        {"StartAngle=180\nSweep=-360\n", {"25"}, {kGreen, kNone, kNone, kNone}},
        // A half pie over half the range.
        {"Sweep=180\nStartAngle=0\n", {"100"}, {kGreen, kGreen, kNone, kNone}},
        // Empty slices: Min, below it, not a number, no range.
        {"", {"0"}, {kNone, kNone, kNone, kNone}},
        {"", {"-20"}, {kNone, kNone, kNone, kNone}},
        {"", {"n/a"}, {kNone, kNone, kNone, kNone}},
        {"Min=100\n", {"50"}, {kNone, kNone, kNone, kNone}},
        // A reversed range fills as the value falls.
        {"Min=100\nMax=0\n", {"50"}, {kGreen, kNone, kGreen, kNone}},
        // The background slice shows the whole range under the value.
        {"AllowBGColor=1\nBGColor=FF0000FF\n", {"25"}, {kGreen, kBlue, kBlue, kBlue}},
        {"AllowBGColor=1\nBGColor=FF0000FF\nSweep=270\n", {"25"}, {kGreen, kNone, kBlue, kBlue}},
        // The alert colour replaces Color1.
        {alert, {"75"}, {kBlue, kNone, kBlue, kBlue}},
        {alert, {"40"}, {kGreen, kNone, kGreen, kNone}},
        // A peak at 80 while the value is 40: the peak colour from 40 % to 80 % of the sweep.
        {"ShowPeak=1\n", {"80", "40"}, {kGreen, kNone, kGreen, kRed}},
        {"ShowPeak=1\nPeakColor=FF0000FF\nAllowBGColor=1\nBGColor=FFFF0000\n",
         {"80", "40"},
         {kGreen, kRed, kGreen, kBlue}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        std::deque<std::string> values(c.values.begin(), c.values.end());
        auto& pie = b.Add<TPieOutput>("G", "Pie", kRect + c.keys, values);
        for (size_t i = 0; i < c.values.size(); ++i) {
            b.frame.Clear(0);
            pie.Paint();
            b.ticks.Advance(1000);
        }
        EXPECT_EQ(Read(b.frame), c.expected) << c.keys << " value " << c.values.back();
    }
}

// Where row 60 is touched left of the centre: the outer and inner edges of the slice.
std::pair<int, int> RowExtent(const TBitmap32& s) {
    int outer = -1, inner = -1;
    for (int x = 0; x <= 60; ++x) {
        bool touched = AlphaComponent(s.Pixel(x, 60)) != 0;
        if (touched && outer < 0) outer = x;
        if (touched) inner = x;
    }
    return {outer, inner};
}

TEST(PieOutput, RingSlices) {
    struct Case {
        const char* keys;
        int outer, inner; // first and last touched pixel of row 60 left of the centre
    } cases[] = {
        {"InnerRadius=0\n", 10, 60},
        {"InnerRadius=50\n", 10, 35}, // the hole is half the outer size
        {"InnerRadius=80\n", 10, 20},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        auto& pie = b.Add<TPieOutput>("G", "Pie", kRect + c.keys, {"100"});
        pie.Paint();
        auto [outer, inner] = RowExtent(b.frame);
        EXPECT_NEAR(outer, c.outer, 1) << c.keys;
        EXPECT_NEAR(inner, c.inner, 1) << c.keys;
        EXPECT_EQ(b.frame.Pixel(15, 60), kGreen) << c.keys;
    }
}

TEST(PieOutput, FullInnerRadiusDrawsAndFetchesNothing) {
    MeterBench b;
    auto& pie = b.Add<TPieOutput>("G", "Pie", kRect + "InnerRadius=100\nAllowBGColor=1\n", {"50"});
    pie.Paint();
    EXPECT_EQ(CountTouched(b.frame), 0);
    EXPECT_EQ(b.Source(0).Fetches, 0);
}

TEST(PieOutput, EllipseOfAWideRectangle) {
    // 200 x 100: the full pie reaches 100 px left and right and 50 px up and down.
    MeterBench b;
    b.frame.SetSize(220, 120);
    auto& pie =
        b.Add<TPieOutput>("G", "Pie", "Left=10\nTop=10\nRight=210\nBottom=110\nMax=1\n", {"1"});
    pie.Paint();
    EXPECT_EQ(b.frame.Pixel(12, 60), kGreen);
    EXPECT_EQ(b.frame.Pixel(207, 60), kGreen);
    EXPECT_EQ(b.frame.Pixel(110, 12), kGreen);
    EXPECT_EQ(b.frame.Pixel(110, 107), kGreen);
    EXPECT_EQ(AlphaComponent(b.frame.Pixel(30, 20)), 0); // outside the ellipse
    EXPECT_EQ(AlphaComponent(b.frame.Pixel(8, 60)), 0);
}

TEST(PieOutput, KeysRoundTrip) {
    MeterBench b;
    auto& pie = b.Add<TPieOutput>("G", "Pie",
                                  "Color1=FF112233\nMin=1\nMax=9.5\nSweep=-180\nStartAngle=45\n"
                                  "InnerRadius=30\nBGColor=10203040\nAllowBGColor=1\n");
    TMemIniFile ini = TMemIniFile::FromText("");
    pie.SaveToIni(ini, "Output 0");
    EXPECT_EQ(ini.ReadString("Output 0", "Type", ""), "TPieOutput");
    TPieOutput copy(b.frame);
    copy.LoadFromIni(ini, "Output 0");
    EXPECT_EQ(copy.Color1, 0xFF112233u);
    EXPECT_EQ(copy.Min, 1);
    EXPECT_EQ(copy.Max, 9.5);
    EXPECT_EQ(copy.Sweep, -180);
    EXPECT_EQ(copy.StartAngle, 45);
    EXPECT_EQ(copy.InnerRadius, 30);
    EXPECT_EQ(copy.BGColor, 0x10203040u);
    EXPECT_TRUE(copy.AllowBGColor);
}

} // namespace
