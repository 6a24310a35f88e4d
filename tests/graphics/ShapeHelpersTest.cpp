/*
 * Tests the shape helpers. It covers the style word that picks fill, outline and smoothing, and
 * the length check on Bezier chains. It also covers flattening tolerance and its scratch buffer,
 * and the path builders for rounded rectangles, ellipses and arcs. Pie and ring slices, frame
 * rectangles, and degenerate or extreme input follow. Checks either compare pixel counts and
 * sample pixels on small merge surfaces or inspect path points, which are 16.16 fixed point.
 */
#include "graphics/ShapeHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "SurfaceChecks.h"
#include "graphics/Polygon32.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

constexpr double kPi = std::numbers::pi;

// Fixed-point rectangle from pixel coordinates in left, top, right, bottom order.
TFixedRect FixedBox(double l, double t, double r, double b) {
    return {Fixed(l), Fixed(t), Fixed(r), Fixed(b)};
}

bool Opaque(TColor32 c) {
    return AlphaComponent(c) == 255;
}
bool Partial(TColor32 c) {
    return AlphaComponent(c) > 0 && AlphaComponent(c) < 255;
}

TEST(ShapeHelpers, StyleWordSelectsFillOutlineAndSmoothing) {
    for (int style = 0; style < 16; ++style) {
        // Bit 4 fills. Whatever the style, the 26-pixel ellipse must touch more than 60 pixels.
        bool filled = (style & 4) != 0;
        bool smooth = (style & 1) != 0; // smoothing 1 and 3; 15 adds a smooth outline
        TBitmap32 s = MergeSurface(30, 30);
        DrawEllipse(s, FixedBox(2, 2, 28, 28), style, clWhite32);
        EXPECT_EQ(s.Pixel(15, 15) == clWhite32, filled) << "style " << style;
        EXPECT_GT(CountTouched(s), 60) << "style " << style;
        // Partial alpha must appear exactly when bit 1 is set.
        EXPECT_EQ(CountPixels(s, Partial) > 0, smooth) << "style " << style;
    }
    // 15 is an aliased fill with a smooth edge on top: solid inside, soft only at the rim.
    TBitmap32 aliased = MergeSurface(30, 30), combined = MergeSurface(30, 30);
    DrawEllipse(aliased, FixedBox(2, 2, 28, 28), 4, clWhite32);
    DrawEllipse(combined, FixedBox(2, 2, 28, 28), 15, clWhite32);
    // Style 15 may only add opaque pixels to the aliased fill of style 4.
    EXPECT_GE(CountPixels(combined, Opaque), CountPixels(aliased, Opaque));
}

TEST(ShapeHelpers, BezierChainOfTheWrongLengthDrawsNothing) {
    const TFixedPoint p[] = {FixedPoint(1, 1),  FixedPoint(20, 1), FixedPoint(20, 20),
                             FixedPoint(1, 20), FixedPoint(1, 10), FixedPoint(10, 10),
                             FixedPoint(5, 5),  FixedPoint(2, 2)};
    // Lengths 0 to 8 are tried. Only 4 and 7, which are one or two cubic pieces at 1 + 3n points,
    // are accepted.
    for (size_t length = 0; length <= 8; ++length) {
        TArrayOfFixedPoint chain(p, p + length);
        TBitmap32 s = MergeSurface(24, 24);
        DrawBezierPath(s, chain, 5, clWhite32);
        bool valid = length == 4 || length == 7;
        EXPECT_EQ(CountTouched(s) > 0, valid) << length;
        TArrayOfFixedPoint out;
        // FlattenBezier must fail for exactly the lengths that draw nothing; 24, 24 is the surface
        // size.
        EXPECT_EQ(FlattenBezier(chain, 24, 24, out), valid) << length;
    }
}

TEST(ShapeHelpers, ChainOffTheSurfaceOnOneSideDrawsNothing) {
    TBitmap32 s = MergeSurface(20, 20);
    // One ellipse wholly left of the 20 x 20 surface and one wholly below it.
    DrawEllipse(s, FixedBox(-30, 2, -1, 18), 5, clWhite32);
    DrawEllipse(s, FixedBox(2, 21, 18, 40), 3, clWhite32);
    EXPECT_EQ(CountTouched(s), 0);
    // Straddling an edge still draws.
    DrawEllipse(s, FixedBox(-10, 2, 10, 18), 5, clWhite32);
    EXPECT_GT(CountTouched(s), 0);
}

// Distance in pixels from p to the curve, by dense sampling.
double DistanceToCurve(const TFixedPoint* c, const TFixedPoint& p) {
    double best = 1e30;
    // Samples 20001 evenly spaced t values from 0 to 1 and keeps the nearest.
    for (int i = 0; i <= 20000; ++i) {
        double t = i / 20000.0, u = 1 - t;
        // Cubic Bernstein form of one coordinate, divided by 65536 to turn 16.16 fixed point into
        // pixels.
        auto at = [&](double a, double b, double cc, double d) {
            return (u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * cc + t * t * t * d) /
                   65536.0;
        };
        double dx = at(c[0].X, c[1].X, c[2].X, c[3].X) - p.X / 65536.0;
        double dy = at(c[0].Y, c[1].Y, c[2].Y, c[3].Y) - p.Y / 65536.0;
        best = std::min(best, std::hypot(dx, dy));
    }
    return best;
}

TEST(ShapeHelpers, FlatteningSplitsUntilLegsAreWithinTolerance) {
    // An arch over the 100 x 100 surface: up from (5, 90), across the top, and down to (95, 90).
    TArrayOfFixedPoint chain = {FixedPoint(5, 90), FixedPoint(5, 5), FixedPoint(95, 5),
                                FixedPoint(95, 90)};
    TArrayOfFixedPoint out;
    ASSERT_TRUE(FlattenBezier(chain, 100, 100, out));
    ASSERT_GT(out.size(), 8u);
    EXPECT_EQ(out.front(), chain.front());
    EXPECT_EQ(out.back(), chain.back());
    for (size_t i = 1; i < out.size(); ++i) {
        // Leg length is |dx| + |dy| in fixed units, computed in 64 bits. Every leg must stay
        // within kBezierTolerance.
        int64_t legs = std::llabs(int64_t(out[i].X) - out[i - 1].X) +
                       std::llabs(int64_t(out[i].Y) - out[i - 1].Y);
        EXPECT_LE(legs, kBezierTolerance) << i;
        // Every emitted point must lie within 0.02 pixels of the true curve.
        EXPECT_LT(DistanceToCurve(chain.data(), out[i]), 0.02) << i;
    }
}

TEST(ShapeHelpers, SegmentsEmittedUnsplit) {
    struct TCase {
        const char* name;
        TArrayOfFixedPoint chain;
    };
    // Each case must come out as only its two ends. The cases are a straight chain, a control
    // polygon a pixel or two across, and chains wholly left of or below the 100 x 100 surface.
    const TCase cases[] = {
        {"control points on the ends",
         {FixedPoint(0, 0), FixedPoint(0, 0), FixedPoint(90, 70), FixedPoint(90, 70)}},
        {"short control polygon",
         {FixedPoint(10, 10), FixedPoint(11, 11), FixedPoint(12, 10), FixedPoint(11, 10)}},
        {"wholly left of the surface",
         {FixedPoint(-5, 90), FixedPoint(-5, 5), FixedPoint(-95, 5), FixedPoint(-95, 90)}},
        {"wholly below the surface",
         {FixedPoint(5, 190), FixedPoint(5, 105), FixedPoint(95, 105), FixedPoint(95, 190)}},
    };
    for (const auto& c : cases) {
        TArrayOfFixedPoint out;
        ASSERT_TRUE(FlattenBezier(c.chain, 100, 100, out)) << c.name;
        EXPECT_EQ(out, (TArrayOfFixedPoint{c.chain.front(), c.chain.back()})) << c.name;
    }
}

TEST(ShapeHelpers, ScratchBufferGrowsInSteps) {
    TArrayOfFixedPoint out;
    // An ellipse 8000 pixels across needs many points, which pushes the scratch buffer past its
    // first 512 entries.
    ASSERT_TRUE(FlattenBezier(EllipsePath(FixedBox(0, 0, 8000, 8000)), 8000, 8000, out));
    EXPECT_GT(BezierScratchLength(), 512u);
    // The buffer length must stay a whole multiple of 512.
    EXPECT_EQ(BezierScratchLength() % 512, 0u);
    EXPECT_GT(out.size(), 256u);
    for (size_t i = 1; i < out.size(); ++i) {
        int64_t legs = std::llabs(int64_t(out[i].X) - out[i - 1].X) +
                       std::llabs(int64_t(out[i].Y) - out[i - 1].Y);
        ASSERT_LE(legs, kBezierTolerance) << i;
    }
}

TEST(ShapeHelpers, RoundedRectPathShape) {
    TFixedRect r = FixedBox(0, 0, 100, 40);
    // A 100 x 40 box with radius 20, half the height, gives 22 points: the start plus seven cubic
    // pieces, 1 + 3 × 7.
    TArrayOfFixedPoint path = RoundedRectPath(r, Fixed(20));
    ASSERT_EQ(path.size(), 22u);
    // The path starts at (80, 0), where the top edge meets the top-right corner, and ends at (20,
    // 0), where the top edge begins.
    EXPECT_EQ(path[0], FixedPoint(80, 0));
    EXPECT_EQ(path[3], FixedPoint(100, 20));
    EXPECT_EQ(path[6], FixedPoint(100, 20)); // the right edge has no length: round ends
    EXPECT_NEAR(path[1].X, Fixed(100 - 0.46956702032 * 20), 1);
    EXPECT_NEAR(path[2].Y, Fixed(0.46956702032 * 20), 1);
    EXPECT_EQ(path[21], FixedPoint(20, 0));
    // A radius beyond half the shorter side is kept at half of it.
    EXPECT_EQ(RoundedRectPath(r, Fixed(100)), path);
}

TEST(ShapeHelpers, RoundedRectWithRadiusZeroFillsLikeARectangle) {
    // Fractional corners make the edges cut through pixels. 14.5 x 9.5 is about 138 pixels, above
    // the 100 checked.
    TFixedRect r = FixedBox(3.25, 2.5, 17.75, 12);
    TArrayOfFixedPoint box = {FixedPoint(3.25, 2.5), FixedPoint(17.75, 2.5), FixedPoint(17.75, 12),
                              FixedPoint(3.25, 12)};
    for (int style : {4, 5}) {
        TBitmap32 rounded = MergeSurface(20, 16), plain = MergeSurface(20, 16);
        DrawRoundedRect(rounded, r, 0, style, 0xC0FF0000);
        DrawStyledPolygon(plain, box, style, 0xC0FF0000);
        // With radius zero the output must match DrawStyledPolygon on the same four corners
        // exactly, both aliased (4) and smooth (5).
        EXPECT_TRUE(SamePixels(rounded, plain)) << style;
        EXPECT_GT(CountTouched(plain), 100);
    }
}

TEST(ShapeHelpers, EllipsePathPassesThroughEdgeMidpoints) {
    TArrayOfFixedPoint path = EllipsePath(FixedBox(10, 20, 50, 40));
    // Four cubic quarters give 1 + 3 × 4 = 13 points. The path goes from the left midpoint through
    // the top, right and bottom midpoints and back to the start.
    ASSERT_EQ(path.size(), 13u);
    EXPECT_EQ(path[0], FixedPoint(10, 30));
    EXPECT_EQ(path[3], FixedPoint(30, 20));
    EXPECT_EQ(path[6], FixedPoint(50, 30));
    EXPECT_EQ(path[9], FixedPoint(30, 40));
    EXPECT_EQ(path[12], path[0]);
    EXPECT_NEAR(path[1].Y, Fixed(30 - 0.26521648984 * 20), 1);
    EXPECT_NEAR(path[2].X, Fixed(30 - 0.26521648984 * 40), 1);
}

TEST(ShapeHelpers, ArcPathSplitsBelowHalfATurn) {
    struct TCase {
        double from, to;
        size_t points;
    };
    // Point counts are 1 plus 3 per cubic piece. A quarter turn takes one piece; a half turn,
    // three quarters of a turn or a negative half turn take two; a full turn takes four.
    const TCase cases[] = {
        {0, kPi / 2, 4},        {0, kPi, 7},      {0, 1.5 * kPi, 7}, {0, 2 * kPi, 13},
        {kPi / 2, -kPi / 2, 7}, {0, 6 * kPi, 13}, // more than a turn is one turn
    };
    TFixedPoint c = FixedPoint(50, 50);
    for (const auto& k : cases) {
        TArrayOfFixedPoint path;
        ASSERT_TRUE(ArcPath(path, c, Fixed(20), Fixed(10), k.from, k.to));
        EXPECT_EQ(path.size(), k.points) << k.from << " .. " << k.to;
    }
    TArrayOfFixedPoint quarter;
    ArcPath(quarter, c, Fixed(20), Fixed(10), 0, kPi / 2);
    // The arc starts rx to the right of the centre, at (70, 50), and ends ry above it, at (50,
    // 40), because screen y grows downward.
    EXPECT_EQ(quarter.front(), FixedPoint(70, 50));
    EXPECT_EQ(quarter.back(), FixedPoint(50, 40)); // counter-clockwise: up on the screen
    // Control points at k = 4/3 (1 - cos h) / sin h of the radius along the tangents.
    double k = 4.0 / 3.0 * (1 - std::cos(kPi / 4)) / std::sin(kPi / 4);
    EXPECT_NEAR(quarter[1].Y, Fixed(50 - k * 10), 2);
    EXPECT_NEAR(quarter[2].X, Fixed(50 + k * 20), 2);

    TArrayOfFixedPoint tiny;
    // A sweep of 5e-5 radians must fail and leave the path as it was, empty here.
    EXPECT_FALSE(ArcPath(tiny, c, Fixed(10), Fixed(10), 1.0, 1.0 + 5e-5));
    EXPECT_TRUE(tiny.empty());

    // Appending joins the path's last point to the arc's start with a straight segment.
    TArrayOfFixedPoint joined = {c};
    ASSERT_TRUE(ArcPath(joined, c, Fixed(20), Fixed(10), 0, kPi / 2));
    // The join takes three entries with control points on its ends, c and then the arc start. That
    // gives 1 + 3 + 3 = 7 and keeps the chain at 1 + 3n.
    ASSERT_EQ(joined.size(), 7u);
    EXPECT_EQ(joined[1], c);
    EXPECT_EQ(joined[2], FixedPoint(70, 50));
}

// Records whether the probe pixels up-left, up-right, down-left and down-right of a centre are
// set.
struct TQuadrants {
    bool upLeft, upRight, downLeft, downRight;
    bool operator==(const TQuadrants&) const = default;
};

// Probes the four diagonal points d pixels away in both axes.
TQuadrants QuadrantsOf(const TBitmap32& s, int cx, int cy, int d) {
    return {s.Pixel(cx - d, cy - d) != 0, s.Pixel(cx + d, cy - d) != 0,
            s.Pixel(cx - d, cy + d) != 0, s.Pixel(cx + d, cy + d) != 0};
}

TEST(ShapeHelpers, PieSlicesTurnCounterClockwiseFromThreeOClock) {
    struct TCase {
        const char* name;
        double from, to;
        TQuadrants expected;
    };
    // Equal start and end angles must draw nothing.
    const TCase cases[] = {
        {"12 to 9 o'clock", kPi / 2, kPi, {true, false, false, false}},
        {"12 to 3 o'clock clockwise", kPi / 2, 0, {false, true, false, false}},
        {"half from 3 o'clock", 0, -kPi, {false, false, true, true}},
        {"whole turn", 0, 2 * kPi, {true, true, true, true}},
        {"no angle", 1, 1, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        // The aliased (4) and smooth (5) fill styles.
        for (int style : {4, 5}) {
            TBitmap32 s = MergeSurface(40, 40);
            DrawPieSlice(s, FixedPoint(20, 20), Fixed(15), Fixed(15), c.from, c.to, style,
                         clWhite32);
            EXPECT_EQ(QuadrantsOf(s, 20, 20, 6), c.expected) << c.name << " style " << style;
        }
    }
    TBitmap32 disc = MergeSurface(40, 40);
    DrawPieSlice(disc, FixedPoint(20, 20), Fixed(15), Fixed(15), 0, 2 * kPi, 4, clWhite32);
    // A disc of radius 15 covers about π × 225 ≈ 707 pixels, with 30 allowed for the rim.
    EXPECT_NEAR(CountTouched(disc), kPi * 15 * 15, 30);
    EXPECT_EQ(disc.Pixel(20, 20), clWhite32);
}

TEST(ShapeHelpers, RingSliceLeavesTheHole) {
    TBitmap32 s = MergeSurface(40, 40);
    DrawRingSlice(s, FixedPoint(20, 20), Fixed(16), Fixed(16), Fixed(8), Fixed(8), 0, 2 * kPi, 5,
                  clWhite32);
    // (20, 20) and (25, 20) are 0 and 5 pixels from the centre, inside the inner radius 8. (31,
    // 20) at 11 and (20, 8) at 12 lie in the band.
    EXPECT_EQ(s.Pixel(20, 20), 0u);
    EXPECT_EQ(s.Pixel(25, 20), 0u);
    EXPECT_EQ(s.Pixel(31, 20), clWhite32);
    EXPECT_EQ(s.Pixel(20, 8), clWhite32);
    // Pixels at least half covered should count close to the band area, π × (256 - 64) ≈ 603.
    EXPECT_NEAR(CountPixels(s, [](TColor32 c) { return AlphaComponent(c) >= 128; }),
                kPi * (16 * 16 - 8 * 8), 30);

    TBitmap32 quarter = MergeSurface(40, 40);
    DrawRingSlice(quarter, FixedPoint(20, 20), Fixed(16), Fixed(16), Fixed(8), Fixed(8), kPi / 2,
                  kPi, 4, clWhite32);
    // π/2 to π is the upper-left quarter. (18, 18) is about 2.8 pixels from the centre, so it lies
    // in the hole.
    EXPECT_EQ(QuadrantsOf(quarter, 20, 20, 8), (TQuadrants{true, false, false, false}));
    EXPECT_EQ(quarter.Pixel(18, 18), 0u);
}

TEST(ShapeHelpers, FrameRectDrawsEachPixelOnce) {
    struct TCase {
        TRect rect;
        int pixels;
    };
    // Right and bottom are exclusive. A 5 x 4 frame gives 14 pixels, a single row or column is
    // drawn once along its length, and 1 x 1 gives one pixel. Zero width gives none, and so does a
    // frame lying wholly outside the 10 x 10 surface, even though it encloses it.
    const TCase cases[] = {
        {{1, 1, 6, 5}, 14}, {{2, 2, 7, 3}, 5}, {{2, 2, 3, 6}, 4},
        {{2, 2, 3, 3}, 1},  {{4, 4, 4, 9}, 0}, {{-3, -3, 20, 20}, 0},
    };
    for (const auto& c : cases) {
        TBitmap32 s = MergeSurface(10, 10);
        DrawFrameRect(s, c.rect, 0x80FFFFFF);
        EXPECT_EQ(CountTouched(s), c.pixels) << c.rect.Left << "," << c.rect.Top;
        // Matching the exact half-transparent colour shows that no pixel was drawn twice.
        EXPECT_EQ(CountPixels(s, [](TColor32 p) { return p == 0x80FFFFFF; }), c.pixels);
    }
}

TEST(ShapeHelpers, DegenerateShapesDrawNothing) {
    TBitmap32 s = MergeSurface(20, 20);
    // Zero width, reversed sides, a rounded rectangle with its top below its bottom, a ring with
    // all radii zero, and a one-point polygon.
    DrawEllipse(s, FixedBox(5, 5, 5, 15), 5, clWhite32);
    DrawEllipse(s, FixedBox(15, 5, 5, 15), 4, clWhite32);
    DrawRoundedRect(s, FixedBox(5, 15, 15, 5), Fixed(2), 5, clWhite32);
    DrawRingSlice(s, FixedPoint(10, 10), 0, 0, 0, 0, 0, kPi, 5, clWhite32);
    DrawStyledPolygon(s, {FixedPoint(3, 3)}, 5, clWhite32);
    EXPECT_EQ(CountTouched(s), 0);
    TBitmap32 empty;
    // On an empty bitmap the calls only have to return.
    DrawEllipse(empty, FixedBox(0, 0, 10, 10), 5, clWhite32);
    DrawPieSlice(empty, FixedPoint(5, 5), Fixed(5), Fixed(5), 0, 1, 5, clWhite32);
}

} // namespace

namespace {

TEST(ShapeHelpers, WildInputStaysOnTheSurface) {
    // Nothing here may crash, hang or write outside; the sanitizer build checks the last.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The extremes of the fixed-point range.
    const TFixed big = INT32_MAX, small = INT32_MIN;
    TBitmap32 s = MergeSurface(16, 16);
    for (int style : {0, 1, 3, 4, 5, 15}) {
        DrawEllipse(s, {small, small, big, big}, style, clWhite32);
        DrawRoundedRect(s, {small, 0, big, Fixed(8)}, big, style, clWhite32);
        // A centre at opposite ends of the range in x and y, with the largest radii.
        DrawPieSlice(s, {big, small}, big, big, 0, 5, style, clWhite32);
        // A NaN start angle, then an infinite end angle, then a sweep of 1e300 radians.
        DrawPieSlice(s, FixedPoint(8, 8), Fixed(6), Fixed(6), nan, 1, style, clWhite32);
        DrawPieSlice(s, FixedPoint(8, 8), Fixed(6), Fixed(6), 0, inf, style, clWhite32);
        DrawPieSlice(s, FixedPoint(8, 8), Fixed(6), Fixed(6), 0, 1e300, style, clWhite32);
        DrawRingSlice(s, FixedPoint(8, 8), big, big, small, small, -1e9, 1e9, style, clWhite32);
        DrawStyledPolygon(s, {{small, small}, {big, big}, {small, big}}, style, clWhite32);
    }
    s.LineSmooth(float(nan), 1, 5, float(inf), clWhite32);
    // Float endpoints close to the float limit.
    s.LineSmooth(-3e38f, -3e38f, 3e38f, 3e38f, clWhite32);
    DrawFrameRect(s, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, clWhite32);
    s.RaiseRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN);
    s.FillRectBlend(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0x01000000);
    TPolygon32 p;
    p.Add({small, small});
    p.Add({big, big});
    p.Add({big, small});
    p.Antialiased = true;
    // Grows a triangle that spans the whole range by the largest offset and, on the next line, by
    // the smallest.
    p.Grow(big, 0.5f).DrawFill(s, clWhite32);
    p.Grow(small, 0.5f).DrawEdge(s, clWhite32);
    TBitmap32 src(4, 4);
    src.StretchFilter = sfLanczos;
    // A destination spanning the int range with a source rectangle partly outside the source, and
    // then a huge source rectangle into a small destination.
    src.DrawTo(s, TRect{INT32_MIN, 3, INT32_MAX, 9}, TRect{-5, -5, 9, 9});
    src.DrawTo(s, TRect{3, 3, 5, 5}, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    // Something must still have been drawn on the 16 x 16 surface.
    EXPECT_GT(CountTouched(s), 0);
}

} // namespace
