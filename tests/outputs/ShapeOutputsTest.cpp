/*
 * Tests the rectangle, ellipse, rounded-rectangle and line outputs by loading each one from INI
 * key text into a MeterBench and checking pixels of the bench's frame. Most tests build a table of
 * cases and run each case on a fresh bench, so no drawing carries over from one case to the next.
 * The shapes are drawn while they load. A later Paint only lays down the base background, and one
 * test checks exactly that. The last tests cover saving the keys back to an INI and a full render
 * through the program's command line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "../app/AppTestSupport.h"
#include "../graphics/SurfaceChecks.h"
#include "OutputTestSupport.h"
#include "outputs/EllipseOutput.h"
#include "outputs/LineOutput.h"
#include "outputs/RectangleOutput.h"
#include "outputs/RoundedRectOutput.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// Body and shadow colours as ARGB words with full alpha. kColours sets them as Color and
// ShadowColor, so a pixel's value shows which layer drew it.
constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kRed = 0xFFFF0000;
const std::string kColours = "Color=FF00FF00\nShadowColor=FFFF0000\n";

// Any nonzero alpha counts as drawn, so faint antialiased edge pixels still count.
bool Touched(const TBitmap32& s, int x, int y) {
    return AlphaComponent(s.Pixel(x, y)) != 0;
}
// Only alpha above 64 of 255 counts here, so a faint antialiased rim does not add to a count of
// rings.
bool Strong(const TBitmap32& s, int x, int y) {
    return AlphaComponent(s.Pixel(x, y)) > 64;
}

// The aliased rectangles are exact: every pixel of the frame is compared.
TEST(RectangleOutput, ExactPixels) {
    using Expect = std::function<TColor32(int x, int y)>;
    // Bounds are inclusive at both ends. in(x, y, 10, 10, 29, 29) covers the 20 by 20 pixels of
    // Left=10..Right=30, so Right and Bottom are one past the last pixel.
    auto in = [](int x, int y, int l, int t, int r, int b) {
        return x >= l && x <= r && y >= t && y <= b;
    };
    struct Case {
        std::string keys;
        Expect expected;
    } cases[] = {
        {"Filled=1\n", [&](int x, int y) { return in(x, y, 10, 10, 29, 29) ? kGreen : 0; }},
        // The body leaves an L-shaped strip of shadow to the right and below: body pixels
        // 0 .. W - sx - 2 by 0 .. H - sy - 1, shadow sx .. W - 1 by sy .. H - 1.
        {"Filled=1\nDoShadow=1\n",
         [&](int x, int y) {
             // The shadow offsets here are 2 on each axis. With W = H = 20 the body spans x 0..16
             // and y 0..17, which is frame 10..26 by 10..27, and the shadow spans 2..19, which is
             // frame 12..29. The body is tested first because it covers the shadow where the two
             // overlap.
             return in(x, y, 10, 10, 26, 27) ? kGreen : in(x, y, 12, 12, 29, 29) ? kRed : 0;
         }},
        {"Filled=1\nDoShadow=1\nShadowXOffset=4\nShadowYOffset=1\n",
         [&](int x, int y) {
             // With offsets 4 and 1, the body ends at x = 20 - 4 - 2 = 14 (frame 24) and y = 20 -
             // 1 - 1 = 18 (frame 28), and the shadow starts at (14, 11).
             return in(x, y, 10, 10, 24, 28) ? kGreen : in(x, y, 14, 11, 29, 29) ? kRed : 0;
         }},
        // Outlines: one-pixel rings, no shadow.
        {"DoShadow=1\n",
         [&](int x, int y) {
             // Without Filled, DoShadow adds nothing: only the one-pixel ring in kGreen is
             // expected, and no kRed.
             return in(x, y, 10, 10, 29, 29) && !in(x, y, 11, 11, 28, 28) ? kGreen : 0;
         }},
        {"BorderWidth=3\n",
         [&](int x, int y) {
             // Three nested one-pixel rings, leaving 13..26 empty inside.
             return in(x, y, 10, 10, 29, 29) && !in(x, y, 13, 13, 26, 26) ? kGreen : 0;
         }},
        // More rings than fit fill the rectangle and stop.
        {"BorderWidth=2000000000\n",
         [&](int x, int y) { return in(x, y, 10, 10, 29, 29) ? kGreen : 0; }},
    };
    // A new bench and a new 40 by 40 frame for each case, so pixels drawn by one case cannot
    // affect the next case's comparison.
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(40, 40);
        // The output is loaded and drawn inside Add, so the frame can be compared straight after
        // this call.
        b.Add<TRectangleOutput>("G", "R",
                                "Left=10\nTop=10\nRight=30\nBottom=30\n" + kColours + c.keys);
        // Every mismatch is counted, but only the first three are reported, so a frame that is
        // wholly wrong does not flood the log. The check below still fails on any count above
        // zero.
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (b.frame.Pixel(x, y) != c.expected(x, y) && wrong++ < 3)
                    ADD_FAILURE() << c.keys << "pixel " << x << "," << y << " is " << std::hex
                                  << b.frame.Pixel(x, y);
        EXPECT_EQ(wrong, 0) << c.keys;
    }
}

TEST(RectangleOutput, OffsetWindowAndHugeRectangles) {
    struct Case {
        std::string keys;
        int touched;
    } cases[] = {
        // Config coordinates minus the window's offset (100, 50).
        {"Left=110\nTop=60\nRight=120\nBottom=70\nFilled=1\n", 100},
        // Far larger than the surface: only the surface is covered, nothing more allocated.
        {"Left=-20000\nTop=-20000\nRight=20000\nBottom=20000\nFilled=1\n", 40 * 40},
        {"Left=-20000\nTop=-20000\nRight=20000\nBottom=20000\nFilled=1\nDoShadow=1\n", 40 * 40},
        // Wholly off the surface, or empty.
        {"Left=300\nTop=60\nRight=320\nBottom=70\nFilled=1\n", 0},
        {"Left=110\nTop=60\nRight=110\nBottom=70\nFilled=1\n", 0},
        {"Left=120\nTop=60\nRight=110\nBottom=70\n", 0},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(40, 40);
        // The output is built by hand instead of through Add, so that OffsetX and OffsetY are set
        // before LoadFromIni draws it.
        auto output = std::make_unique<TRectangleOutput>(b.frame);
        output->OffsetX = 100;
        output->OffsetY = 50;
        // The keys are placed under a single [Output] section, and LoadFromIni reads that section
        // by name.
        TMemIniFile ini = TMemIniFile::FromText("[Output]\n" + kColours + c.keys);
        output->LoadFromIni(ini, "Output");
        // In the first case, 110..120 minus 100 and 60..70 minus 50 give 10 by 10 = 100 pixels.
        // Right equal to Left gives zero width. Right less than Left draws nothing, even as an
        // outline.
        EXPECT_EQ(CountTouched(b.frame), c.touched) << c.keys;
    }
}

TEST(ShapeOutputs, DrawnOnceAtLoadPaintOnlyDrawsTheBase) {
    struct Case {
        // Each case adds one shape type and returns it as TOutputBase, so the same steps run on
        // all four types.
        std::function<TOutputBase&(MeterBench&, const std::string&)> add;
    } cases[] = {
        {[](MeterBench& b, const std::string& k) -> TOutputBase& {
            return b.Add<TRectangleOutput>("G", "S", k);
        }},
        {[](MeterBench& b, const std::string& k) -> TOutputBase& {
            return b.Add<TEllipseOutput>("G", "S", k);
        }},
        {[](MeterBench& b, const std::string& k) -> TOutputBase& {
            return b.Add<TRoundedRectOutput>("G", "S", k);
        }},
        {[](MeterBench& b, const std::string& k) -> TOutputBase& {
            return b.Add<TLineOutput>("G", "S", k);
        }},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(40, 40);
        TOutputBase& shape =
            c.add(b, "Left=5\nTop=5\nRight=35\nBottom=35\nFilled=1\nLineWidth=4\n" + kColours);
        EXPECT_GT(CountTouched(b.frame), 0) << shape.ClassName();
        // The frame is cleared after loading, so whatever appears next comes from Paint alone.
        b.frame.Clear(0);
        shape.Paint();
        EXPECT_EQ(CountTouched(b.frame), 0) << shape.ClassName();
        // Painting did not fetch a value from the bench's first source.
        EXPECT_EQ(b.Source(0).Fetches, 0) << shape.ClassName();
        // The base background is all a paint adds.
        shape.AddBackground = true;
        // With AddBackground on, Paint fills the frame with Background. Because no kGreen pixel
        // remains afterwards, the shape was not drawn again.
        shape.Background = 0xFF0000FF;
        shape.Paint();
        EXPECT_EQ(b.frame.Pixel(20, 20), 0xFF0000FFu) << shape.ClassName();
        EXPECT_EQ(CountPixels(b.frame, [](TColor32 c) { return c == kGreen; }), 0);
    }
}

TEST(EllipseOutput, FillsShadowsAndRings) {
    // (10, 10)-(50, 50): centre (30, 30), radius 20.
    const std::string rect = "Left=10\nTop=10\nRight=50\nBottom=50\n" + kColours;
    {
        MeterBench b;
        b.frame.SetSize(60, 60);
        // A filled circle of radius 20 centred on (30, 30). (11, 30) lies just inside the left
        // edge and (9, 30) lies outside it. (12, 12) is about 24.7 from the centre, so it stays
        // empty. The symmetry loop maps pixel x to 59 - x: the pixel centres x + 0.5 and 59.5 - x
        // add up to 60, which is a reflection through (30, 30).
        b.Add<TEllipseOutput>("G", "E", rect + "Filled=1\n");
        EXPECT_EQ(b.frame.Pixel(30, 30), kGreen);
        EXPECT_EQ(b.frame.Pixel(11, 30), kGreen);
        EXPECT_EQ(b.frame.Pixel(30, 48), kGreen);
        EXPECT_FALSE(Touched(b.frame, 12, 12)); // the corner is outside
        EXPECT_FALSE(Touched(b.frame, 9, 30));
        // Symmetric about the centre.
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 50; ++x)
                ASSERT_EQ(b.frame.Pixel(x, y), b.frame.Pixel(59 - x, 59 - y)) << x << "," << y;
    }
    {
        // The body (10, 10)-(48, 48) over the shadow (12, 12)-(50, 50).
        MeterBench b;
        b.frame.SetSize(60, 60);
        // The default offsets shrink the body so it ends at 48 and move the shadow so it starts at
        // 12. That leaves (48, 31) and (31, 48) covered only by the shadow.
        b.Add<TEllipseOutput>("G", "E", rect + "Filled=1\nDoShadow=1\n");
        EXPECT_EQ(b.frame.Pixel(29, 29), kGreen);
        EXPECT_EQ(b.frame.Pixel(48, 31), kRed);
        EXPECT_EQ(b.frame.Pixel(31, 48), kRed);
        EXPECT_EQ(b.frame.Pixel(11, 29), kGreen);
        // (47, 47) is outside the body circle, so it must not be kGreen. An untouched pixel also
        // passes this check.
        EXPECT_FALSE(Touched(b.frame, 47, 47) && b.frame.Pixel(47, 47) == kGreen);
    }
    // Outlines: BorderWidth rings one pixel apart, no shadow; the inside stays empty.
    for (int width : {1, 3}) {
        MeterBench b;
        b.frame.SetSize(60, 60);
        // DoShadow is given but has no effect on outlines.
        b.Add<TEllipseOutput>("G", "E",
                              rect + "DoShadow=1\nBorderWidth=" + std::to_string(width) + "\n");
        // Row 29 from the left edge to the centre crosses every ring once, so the count of strong
        // pixels equals BorderWidth.
        int strong = 0;
        for (int x = 0; x < 30; ++x) strong += Strong(b.frame, x, 29);
        EXPECT_EQ(strong, width);
        // The rings lie side by side from the left edge inward: x = 10 for width 1, and x = 10,
        // 11, 12 for width 3.
        for (int x = 0; x < width; ++x) EXPECT_TRUE(Strong(b.frame, 10 + x, 29)) << x;
        EXPECT_FALSE(Touched(b.frame, 30, 30));
        // No pixel with any alpha has ShadowColor's RGB, so no shadow was drawn.
        EXPECT_EQ(
            CountPixels(b.frame, [](TColor32 c) { return (c & 0xFFFFFF) == 0xFF0000 && c >> 24; }),
            0);
    }
}

TEST(RoundedRectOutput, CornersAndShadow) {
    // 100 x 40 with Roundness 50: a radius of 20, so the ends are half circles.
    const std::string rect = "Left=10\nTop=10\nRight=110\nBottom=50\n" + kColours;
    struct Case {
        std::string keys;
        // Points that must be kGreen, points that must be kRed, and points that must stay
        // untouched.
        std::vector<std::pair<int, int>> green, red, empty;
    } cases[] = {
        {"Filled=1\n",
         {{60, 30}, {60, 10}, {30, 11}, {11, 30}, {108, 30}},
         {},
         {{11, 11}, {12, 18}, {108, 48}, {9, 30}}},
        {"Filled=1\nRoundness=0\n", {{10, 10}, {109, 49}}, {}, {{9, 9}, {110, 50}}},
        {"Filled=1\nRoundness=25\n", {{60, 30}, {14, 14}}, {}, {{10, 10}, {11, 11}}},
        // The body (10, 10)-(108, 48) over the shadow (12, 12)-(110, 50).
        {"Filled=1\nDoShadow=1\n", {{60, 30}, {11, 28}}, {{108, 31}, {60, 49}}, {{11, 11}}},
        // An outline of (0, 0)-(W - 1, H - 1): the inside stays empty.
        {"", {}, {}, {{60, 30}, {30, 30}}},
    };
    // The first case sets no Roundness, so it uses the default of 50: half of the 40-pixel height,
    // a radius of 20. Roundness=0 gives square corners, so the very corners (10, 10) and (109, 49)
    // are filled. Roundness=25 fills (14, 14) but not (11, 11).
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 60);
        // Each list is checked on its own, and an empty list checks nothing.
        b.Add<TRoundedRectOutput>("G", "R", rect + c.keys);
        for (auto [x, y] : c.green)
            EXPECT_EQ(b.frame.Pixel(x, y), kGreen) << c.keys << x << "," << y;
        for (auto [x, y] : c.red) EXPECT_EQ(b.frame.Pixel(x, y), kRed) << c.keys << x << "," << y;
        for (auto [x, y] : c.empty) EXPECT_FALSE(Touched(b.frame, x, y)) << c.keys << x << "," << y;
    }
    // The outline runs along the top edge and round the ends.
    MeterBench b;
    b.frame.SetSize(120, 60);
    // Without Filled the shape is an outline. (60, 10) on the top edge is strong, the leftmost
    // point of the end falls on row 29 or 30, and (12, 12) inside the rounded corner stays clear.
    b.Add<TRoundedRectOutput>("G", "R", rect);
    EXPECT_TRUE(Strong(b.frame, 60, 10));
    EXPECT_TRUE(Strong(b.frame, 10, 29) || Strong(b.frame, 10, 30));
    EXPECT_FALSE(Touched(b.frame, 12, 12));
}

TEST(LineOutput, AnglesWidthsAndShadow) {
    // (10, 10)-(110, 60): centre (60, 35), half sizes 50 and 25.
    const std::string rect = "Left=10\nTop=10\nRight=110\nBottom=60\n" + kColours;
    struct Case {
        std::string keys;
        // Points that must be kGreen, points that must be kRed, points drawn at any alpha, and
        // points that must stay untouched.
        std::vector<std::pair<int, int>> green, red, touched, empty;
    } cases[] = {
        // Horizontal across the middle: 4 px thick, caps of 2 px.
        {"LineWidth=4\n",
         {{60, 33}, {60, 36}, {9, 34}, {110, 35}},
         {},
         {},
         {{60, 30}, {60, 39}, {6, 35}, {114, 35}}},
        // Vertical through the centre, from the top edge to the bottom one.
        {"LineWidth=4\nLineAngle=90\n",
         {{58, 35}, {61, 35}, {60, 10}, {60, 59}},
         {},
         {},
         {{55, 35}, {64, 35}, {60, 5}, {60, 64}}},
        {"LineWidth=4\nLineAngle=180\n", {{60, 34}, {10, 35}}, {}, {}, {{60, 30}}},
        // Filled 0: only the outline of the thick line.
        {"LineWidth=5\nFilled=0\n", {}, {}, {{60, 32}, {60, 37}}, {{60, 35}, {60, 34}, {60, 29}}},
        // The shadow, moved by the offsets, under the line.
        {"LineWidth=4\nDoShadow=1\nShadowXOffset=0\nShadowYOffset=4\n",
         {{60, 35}, {60, 33}},
         {{60, 38}, {60, 39}},
         {},
         {{60, 42}}},
        // LineWidth 0: a hairline.
        {"LineWidth=0\n", {}, {}, {{60, 35}, {20, 35}}, {{60, 33}, {60, 37}}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 70);
        // The line passes through the centre (60, 35) at LineAngle degrees. At 0 and 180 it spans
        // the full width, 10..110, with caps reaching one pixel further, to 9 and 110. At 90 it
        // spans the full height, rows 10..59. In the shadow case, rows 38 and 39 lie past the
        // body's rows 33..36, so they show only the shadow.
        b.Add<TLineOutput>("G", "L", rect + c.keys);
        for (auto [x, y] : c.green)
            EXPECT_EQ(b.frame.Pixel(x, y), kGreen) << c.keys << x << "," << y;
        for (auto [x, y] : c.red) EXPECT_EQ(b.frame.Pixel(x, y), kRed) << c.keys << x << "," << y;
        for (auto [x, y] : c.touched)
            EXPECT_TRUE(Touched(b.frame, x, y)) << c.keys << x << "," << y;
        for (auto [x, y] : c.empty) EXPECT_FALSE(Touched(b.frame, x, y)) << c.keys << x << "," << y;
    }
}

TEST(LineOutput, DiagonalEndsOnTheInscribedEllipse) {
    // At 45 degrees the ends are (60 +- 35.36, 35 -+ 17.68), not the corners.
    MeterBench b;
    b.frame.SetSize(120, 70);
    b.Add<TLineOutput>(
        "G", "L",
        "Left=10\nTop=10\nRight=110\nBottom=60\nLineWidth=2\nColor=FF00FF00\nLineAngle=45\n");
    // The largest distance found from (60, 35) to the centre of any drawn pixel.
    double farthest = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 120; ++x) {
            if (!Touched(b.frame, x, y)) continue;
            // The + 0.5 measures from pixel centres, not from pixel corners.
            const double dx = x + 0.5 - 60, dy = y + 0.5 - 35;
            farthest = std::max(farthest, std::hypot(dx, dy));
            // Along the direction (cos 45 x 50, -sin 45 x 25), within the line's width.
            const double ux = 35.355 / 39.528, uy = -17.678 / 39.528;
            // The cross product gives each pixel's perpendicular distance from the line. A limit
            // of 3 covers the half width of 1 plus the antialiasing.
            EXPECT_LE(std::fabs(dx * uy - dy * ux), 3.0) << x << "," << y;
        }
    // The half length, the cap and the antialiased rim.
    EXPECT_GT(farthest, 39.5);
    EXPECT_LT(farthest, 39.5 + 3);
    // (94, 17) lies beside the upper-right end at about (95.4, 17.3), while the box corners (108,
    // 11) and (11, 58) are never reached.
    EXPECT_TRUE(Touched(b.frame, 94, 17));
    EXPECT_FALSE(Touched(b.frame, 108, 11)); // the corner
    EXPECT_FALSE(Touched(b.frame, 11, 58));
}

TEST(ShapeOutputs, KeysRoundTrip) {
    MeterBench b;
    // All four outputs save into separate sections of one initially empty ini.
    TMemIniFile ini = TMemIniFile::FromText("");
    b.Add<TRoundedRectOutput>("G", "R", "Color=80112233\nFilled=1\nRoundness=30\n")
        .SaveToIni(ini, "R");
    b.Add<TLineOutput>("G", "L", "Color=80112233\nFilled=0\nLineWidth=7\nLineAngle=33\n")
        .SaveToIni(ini, "L");
    b.Add<TEllipseOutput>("G", "E", "Filled=1\nBorderWidth=4\n").SaveToIni(ini, "E");
    b.Add<TRectangleOutput>("G", "Q", "BorderWidth=2\n").SaveToIni(ini, "Q");
    // Saving writes the class name under Type.
    EXPECT_EQ(ini.ReadString("R", "Type", ""), "TRoundedRectOutput");
    // Color comes back as the same eight hex digits that were read in.
    EXPECT_EQ(ini.ReadString("R", "Color", ""), "80112233");
    EXPECT_EQ(ini.ReadInteger("R", "Roundness", 0), 30);
    EXPECT_EQ(ini.ReadString("L", "Type", ""), "TLineOutput");
    EXPECT_EQ(ini.ReadInteger("L", "LineWidth", 0), 7);
    EXPECT_EQ(ini.ReadInteger("L", "LineAngle", 0), 33);
    // The default of true makes this check meaningful: Filled=0 must have been written out as
    // false.
    EXPECT_FALSE(ini.ReadBool("L", "Filled", true));
    EXPECT_EQ(ini.ReadString("E", "Type", ""), "TEllipseOutput");
    EXPECT_EQ(ini.ReadInteger("E", "BorderWidth", 0), 4);
    EXPECT_EQ(ini.ReadString("Q", "Type", ""), "TRectangleOutput");
    EXPECT_EQ(ini.ReadInteger("Q", "BorderWidth", 0), 2);
}

// In the program: a null-source shape stays in the static layer; a shape on the frame is
// gone at the first full redraw.
TEST(ShapeOutputs, RenderInTheProgram) {
    TempFolder dir;
    // A rectangle on a null source, an ellipse on a date-time source, and a pie on a date-time
    // source whose meter is named Seconds.
    const std::string config = dir.Write(
        "Configs/shapes.ini",
        "[Project]\nWidth=100\nHeight=50\nInterval=1000\n"
        "[Source 0]\nType=TNullCollector\n[Output 0]\nType=TRectangleOutput\nLeft=0\nTop=0\n"
        "Right=20\nBottom=20\nFilled=1\nColor=FF0000FF\n"
        "[Source 1]\nType=TDateTimeCollector\nConfig=s\n[Output 1]\nType=TEllipseOutput\n"
        "Left=20\nTop=0\nRight=40\nBottom=20\nFilled=1\nColor=FFFF0000\n"
        "[Source 2]\nType=TDateTimeCollector\nConfig=s\n[Output 2]\nType=TPieOutput\n"
        "Left=50\nTop=0\nRight=90\nBottom=40\nMax=60\n[Meter 2]\nName=Seconds\n");
    const std::string png = dir / "out.png";
    // --values makes the run print each output's type and value. The checks below look for those
    // pairs in the printed JSON text.
    RunResult r =
        RunVantorel({"--render", config, "--now", "2026-01-01 00:00:15", "--values", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    // The ellipse reports an empty value, while the pie reports 15.
    EXPECT_NE(r.out.find(R"("type":"TEllipseOutput","value":"")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("type":"TPieOutput","value":"15")"), std::string::npos) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    // The rectangle on the null source is still in the image. The ellipse at (30, 10) is gone.
    EXPECT_EQ(img.At(10, 10), 0xFF0000FFu);
    EXPECT_EQ(img.At(30, 10), 0u);
    // 15 of 60: the quarter from 12 o'clock to 9 o'clock.
    EXPECT_EQ(img.At(63, 13), kGreen);
    EXPECT_EQ(img.At(77, 13), 0u);
    EXPECT_EQ(img.At(63, 27), 0u);
}

} // namespace
