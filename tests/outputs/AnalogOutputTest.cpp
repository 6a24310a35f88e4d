#include "outputs/AnalogOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../graphics/SurfaceChecks.h"
#include "OutputTestSupport.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

struct Pt {
    double x, y;
};

double SegmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The touched pixels form a thin stroke from `from` to `to`: none strays more than
// `tolerance` from the segment, and both ends are reached. A hairline puts pixel (x, y) at
// the coordinate (x, y).
::testing::AssertionResult IsStroke(const TBitmap32& s, Pt from, Pt to, double tolerance) {
    bool nearFrom = false, nearTo = false;
    int touched = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            if (AlphaComponent(s.Pixel(x, y)) == 0) continue;
            ++touched;
            Pt p{double(x), double(y)};
            if (SegmentDistance(p, from, to) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " off the stroke";
            nearFrom |= std::hypot(p.x - from.x, p.y - from.y) <= tolerance;
            nearTo |= std::hypot(p.x - to.x, p.y - to.y) <= tolerance;
        }
    if (!touched) return ::testing::AssertionFailure() << "nothing drawn";
    if (!nearFrom) return ::testing::AssertionFailure() << "start not reached";
    if (!nearTo) return ::testing::AssertionFailure() << "tip not reached";
    return ::testing::AssertionSuccess();
}

std::string Rect(int l, int t, int r, int b) {
    return "Left=" + std::to_string(l) + "\nTop=" + std::to_string(t) +
           "\nRight=" + std::to_string(r) + "\nBottom=" + std::to_string(b) + "\n";
}

TEST(AnalogOutput, HairlineTipPositions) {
    DecimalSeparatorGuard dot('.');
    struct Case {
        std::string keys;
        const char* value;
        Pt from, tip;
    } cases[] = {
        // Defaults: StartAngle 90, Sweep -360 (clockwise from 12 o'clock).
        {Rect(10, 10, 110, 110) + "Max=100\n", "0", {60, 60}, {60, 10}},
        {Rect(10, 10, 110, 110) + "Max=100\n", "25", {60, 60}, {110, 60}},
        {Rect(10, 10, 110, 110) + "Max=100\n", "50", {60, 60}, {60, 110}},
        {Rect(10, 10, 110, 110) + "Max=100\n", "75", {60, 60}, {10, 60}},
        // A classic gauge: Min lower left, the middle up, Max lower right.
        {Rect(10, 10, 110, 110) + "Max=100\nStartAngle=225\nSweep=-270\n",
         "0",
         {60, 60},
         {60 - 35.355, 60 + 35.355}},
        {Rect(10, 10, 110, 110) + "Max=100\nStartAngle=225\nSweep=-270\n",
         "50",
         {60, 60},
         {60, 10}},
        {Rect(10, 10, 110, 110) + "Max=100\nStartAngle=225\nSweep=-270\n",
         "100",
         {60, 60},
         {60 + 35.355, 60 + 35.355}},
        // The pointer follows the ellipse of a non-square rectangle.
        {Rect(10, 10, 210, 110) + "Max=100\n", "25", {110, 60}, {210, 60}},
        {Rect(10, 10, 210, 110) + "Max=100\n", "50", {110, 60}, {110, 110}},
        // Offset 50 starts halfway between the centre and the edge.
        {Rect(10, 10, 110, 110) + "Max=100\nOffset=50\n", "25", {85, 60}, {110, 60}},
        {Rect(10, 10, 110, 110) + "Max=100\nOffset=50\n", "50", {60, 85}, {60, 110}},
        // Out of range and non-numeric values stop at the ends of the sweep.
        {Rect(10, 10, 110, 110) + "Max=100\n", "130", {60, 60}, {60, 10}},
        {Rect(10, 10, 110, 110) + "Min=20\nMax=100\n", "n/a", {60, 60}, {60, 10}},
        {Rect(10, 10, 110, 110) + "Min=0\nMax=100\nStartAngle=0\n", "-5", {60, 60}, {110, 60}},
        // A reversed range turns the other way.
        {Rect(10, 10, 110, 110) + "Min=100\nMax=0\n", "75", {60, 60}, {110, 60}},
        // Without a range every value sits at Min.
        {Rect(10, 10, 110, 110) + "Min=5\nMax=5\n", "80", {60, 60}, {60, 10}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(220, 120);
        auto& dial = b.Add<TAnalogOutput>("G", "Dial", c.keys, {c.value});
        dial.Paint();
        EXPECT_TRUE(IsStroke(b.frame, c.from, c.tip, 1.5)) << c.keys << "value " << c.value;
        // The pointer never reaches past the far side of the centre.
        const Pt back{2 * c.from.x - c.tip.x, 2 * c.from.y - c.tip.y};
        EXPECT_EQ(AlphaComponent(b.frame.Pixel(int(std::lround((c.from.x + back.x) / 2)),
                                               int(std::lround((c.from.y + back.y) / 2)))),
                  0)
            << c.keys << "value " << c.value;
    }
}

TEST(AnalogOutput, PointerTypes) {
    // Value 25 points right from (60, 60) to (110, 60); BaseWidth 10 makes the triangle's
    // base run from (60, 55) to (60, 65).
    const TColor32 green = 0xFF00FF00;
    struct Case {
        const char* keys;
        bool interiorFilled; // pixel (70, 60), inside the triangle or on the line
        bool edgeTouched;    // pixel (70, 56), on the triangle's upper edge
        bool anything;
    } cases[] = {
        {"PointerType=1\nBaseWidth=10\n", true, true, true},
        {"PointerType=4\nBaseWidth=10\n", true, true, true},
        {"PointerType=2\nBaseWidth=10\n", false, true, true},
        {"PointerType=5\nBaseWidth=10\n", false, true, true},
        {"PointerType=0\nLineWidth=8\n", true, true, true}, // 4 px either side of the axis
        {"PointerType=3\nLineWidth=8\n", true, true, true},
        {"PointerType=6\nBaseWidth=10\nLineWidth=4\n", false, false, false},
        {"PointerType=9\n", false, false, false},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(130, 130);
        auto& dial = b.Add<TAnalogOutput>("G", "Dial",
                                          Rect(10, 10, 110, 110) + "Max=100\n" + c.keys, {"25"});
        dial.Paint();
        EXPECT_EQ(b.frame.Pixel(70, 60) == green, c.interiorFilled) << c.keys;
        EXPECT_EQ(AlphaComponent(b.frame.Pixel(70, 56)) != 0, c.edgeTouched) << c.keys;
        EXPECT_EQ(CountTouched(b.frame) > 0, c.anything) << c.keys;
        // Nothing left of the base or beyond the tip.
        EXPECT_EQ(AlphaComponent(b.frame.Pixel(50, 60)), 0) << c.keys;
        EXPECT_EQ(AlphaComponent(b.frame.Pixel(60, 40)), 0) << c.keys;
    }
}

TEST(AnalogOutput, PointerColours) {
    DecimalSeparatorGuard dot('.');
    const std::string thick = Rect(10, 10, 110, 110) + "Max=100\nLineWidth=8\n";
    const std::string alert = "AllowAlertValue=1\nAlertWhen=0\nAlertValue=50\n"
                              "AlertColor=FF0000FF\nAlertColor2=FFFF0000\n";
    struct Case {
        std::string keys;
        const char* value;
        TColor32 expected;
    } cases[] = {
        {thick, "30", 0xFF00FF00},
        {thick + "Color1=80FFFFFF\n", "30", 0x80FFFFFF},
        // MultiColor: each channel c1 + (c2 - c1) x f, rounded half to even.
        {thick + "MultiColor=1\nColor1=FF000000\nColor2=FFFFFFFF\n", "50", 0xFF808080},
        {thick + "MultiColor=1\nColor1=FF000000\nColor2=FFFFFFFF\n", "25", 0xFF404040},
        {thick + "MultiColor=1\nColor1=00000000\nColor2=FFFF0000\n", "100", 0xFFFF0000},
        // While an alert fires: AlertColor, or AlertColor to AlertColor2 with MultiColor.
        {thick + alert, "80", 0xFF0000FF},
        {thick + alert, "20", 0xFF00FF00},
        {thick + alert + "MultiColor=1\n", "100", 0xFFFF0000},
        {thick + alert + "MultiColor=1\n", "60", Color32(153, 0, 102)},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(130, 130);
        auto& dial = b.Add<TAnalogOutput>("G", "Dial", c.keys, {c.value});
        dial.Paint();
        // A pixel in the middle of the thick pointer, whatever its direction.
        const auto tip = dial.TipFor(std::stold(c.value));
        const int x = int(std::floor((60 + tip.X) / 2)), y = int(std::floor((60 + tip.Y) / 2));
        EXPECT_EQ(b.frame.Pixel(x, y), c.expected) << c.keys << "value " << c.value;
    }
}

TEST(AnalogOutput, ChangeAlertColoursThePaintItFiresOn) {
    MeterBench b;
    b.frame.SetSize(130, 130);
    auto& dial = b.Add<TAnalogOutput>("G", "Dial",
                                      Rect(10, 10, 110, 110) +
                                          "Max=100\nLineWidth=8\nAllowAlertValue=1\nAlertWhen=6\n"
                                          "AlertColor=FF0000FF\n",
                                      {"25"});
    dial.Paint();
    EXPECT_EQ(b.frame.Pixel(85, 60), 0xFF00FF00u); // the first value never fires
    b.Source(0).Values = {"25"};
    b.frame.Clear(0);
    dial.Paint();
    EXPECT_EQ(b.frame.Pixel(85, 60), 0xFF00FF00u); // unchanged
    b.Source(0).Values = {"50"};
    b.frame.Clear(0);
    dial.Paint();
    EXPECT_EQ(b.frame.Pixel(60, 85), 0xFF0000FFu); // changed: this paint shows it
}

TEST(AnalogOutput, PeakPointer) {
    DecimalSeparatorGuard dot('.');
    MeterBench b;
    b.frame.SetSize(130, 130);
    auto& dial = b.Add<TAnalogOutput>("G", "Dial",
                                      Rect(10, 10, 110, 110) +
                                          "Max=100\nLineWidth=6\nShowPeak=1\nPeakDuration=5000\n",
                                      {"50", "25", "25"});
    dial.Paint(); // 50: down, the peak under it
    b.ticks.Advance(1000);
    b.frame.Clear(0);
    dial.Paint(); // 25: right, the peak still down
    EXPECT_EQ(b.frame.Pixel(85, 60), 0xFF00FF00u);
    EXPECT_EQ(b.frame.Pixel(60, 85), 0xFFFF0000u);
    EXPECT_EQ(dial.PeakValue, 50);
    // After PeakDuration the peak drops to the value; its pointer is drawn last, over the
    // value's.
    b.ticks.Advance(5000);
    b.frame.Clear(0);
    dial.Paint();
    EXPECT_EQ(AlphaComponent(b.frame.Pixel(60, 85)), 0);
    EXPECT_EQ(b.frame.Pixel(85, 60), 0xFFFF0000u);
}

TEST(AnalogOutput, KeysRoundTrip) {
    MeterBench b;
    auto& dial = b.Add<TAnalogOutput>(
        "G", "Dial",
        "Color1=FF112233\nColor2=80445566\nMin=-1.5\nMax=99.25\nSweep=-270\nStartAngle=225\n"
        "LineWidth=3\nBaseWidth=12\nPointerType=4\nMultiColor=1\nOffset=20\n");
    TMemIniFile ini = TMemIniFile::FromText("");
    dial.SaveToIni(ini, "Output 0");
    EXPECT_EQ(ini.ReadString("Output 0", "Type", ""), "TAnalogOutput");
    EXPECT_EQ(ini.ReadString("Output 0", "Color2", ""), "80445566");
    TAnalogOutput copy(b.frame);
    copy.LoadFromIni(ini, "Output 0");
    EXPECT_EQ(copy.Color1, 0xFF112233u);
    EXPECT_EQ(copy.Min, -1.5);
    EXPECT_EQ(copy.Max, 99.25);
    EXPECT_EQ(copy.Sweep, -270);
    EXPECT_EQ(copy.StartAngle, 225);
    EXPECT_EQ(copy.LineWidth, 3);
    EXPECT_EQ(copy.BaseWidth, 12);
    EXPECT_EQ(copy.PointerType, 4);
    EXPECT_TRUE(copy.MultiColor);
    EXPECT_EQ(copy.Offset, 20);
}

} // namespace
