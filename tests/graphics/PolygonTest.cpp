/*
 * Tests polygon filling and outlining through TPolygon32 and the free fill functions. Small merge
 * surfaces are filled, then pixel counts and sample pixels check area, antialiased coverage, the
 * even-odd and non-zero rules, strokes of closed and open outlines, and Grow offsets. Helpers
 * build boxes and polygons from pixel coordinates. A seeded random generator feeds the same
 * outlines to the fast fills and to their reference fills, which must agree pixel for pixel.
 */
#include "graphics/Polygon32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SurfaceChecks.h"
#include "graphics/PathDrawing.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// Corners run left-top, right-top, right-bottom, left-bottom, so every box built here winds the
// same way. The fill-rule test relies on that where two boxes overlap.
TArrayOfFixedPoint Box(double l, double t, double r, double b) {
    return {FixedPoint(l, t), FixedPoint(r, t), FixedPoint(r, b), FixedPoint(l, b)};
}

// Adds every point to the first outline of a fresh polygon. Closed, Antialiased and FillMode keep
// their defaults.
TPolygon32 PolygonOf(const TArrayOfFixedPoint& points) {
    TPolygon32 p;
    for (const auto& q : points) p.Add(q);
    return p;
}

bool Opaque(TColor32 c) {
    return AlphaComponent(c) == 255;
}
bool Partial(TColor32 c) {
    return AlphaComponent(c) > 0 && AlphaComponent(c) < 255;
}

TEST(Polygon32, RectanglePathFillsASolidBlock) {
    for (bool antialiased : {false, true}) {
        // Box 2..7 by 3..9 is 5 columns by 6 rows, 30 pixels. Column 7 and row 9 lie outside,
        // which the probe at (7, 8) checks.
        TPolygon32 p = PolygonOf(Box(2, 3, 7, 9));
        p.Antialiased = antialiased;
        TBitmap32 s = MergeSurface(12, 12);
        p.DrawFill(s, clWhite32);
        EXPECT_EQ(CountTouched(s), 5 * 6) << antialiased;
        EXPECT_EQ(CountPixels(s, Opaque), 5 * 6) << antialiased;
        EXPECT_EQ(s.Pixel(2, 3), clWhite32);
        EXPECT_EQ(s.Pixel(6, 8), clWhite32);
        EXPECT_EQ(s.Pixel(7, 8), 0u);
    }
}

TEST(Polygon32, AntialiasedEdgesGetPartialCoverage) {
    // The left edge at 2.5 covers half of column 2 and the bottom edge at 9.25 a quarter of row 9.
    // So 255 × 0.5 rounds to 128 and 255 × 0.25 rounds to 64.
    TPolygon32 p = PolygonOf(Box(2.5, 3, 7, 9.25));
    p.Antialiased = true;
    TBitmap32 s = MergeSurface(12, 12);
    p.DrawFill(s, clWhite32);
    EXPECT_EQ(AlphaComponent(s.Pixel(2, 5)), 128); // half a pixel wide
    EXPECT_EQ(AlphaComponent(s.Pixel(4, 9)), 64);  // a quarter high
    EXPECT_EQ(AlphaComponent(s.Pixel(4, 5)), 255);

    // The same shape without antialiasing: every pixel must come out either empty or fully
    // covered.
    TPolygon32 aliased = PolygonOf(Box(2.5, 3, 7, 9.25));
    TBitmap32 a = MergeSurface(12, 12);
    aliased.DrawFill(a, clWhite32);
    EXPECT_EQ(CountPixels(a, Partial), 0);
}

TEST(Polygon32, FillRulesDifferWhereOutlinesOverlap) {
    struct TCase {
        TPolyFillMode mode;
        bool overlapFilled;
    };
    for (TCase c : {TCase{pfAlternate, false}, TCase{pfWinding, true}}) {
        for (bool antialiased : {false, true}) {
            // NewLine starts a second outline. Boxes 1..10 and 5..14 run the same way and overlap
            // in 5..10, where (7, 7) has winding number 2. Only the non-zero rule fills it.
            TPolygon32 p = PolygonOf(Box(1, 1, 10, 10));
            p.NewLine();
            for (const auto& q : Box(5, 5, 14, 14)) p.Add(q);
            p.FillMode = c.mode;
            p.Antialiased = antialiased;
            TBitmap32 s = MergeSurface(16, 16);
            p.DrawFill(s, clWhite32);
            EXPECT_EQ(s.Pixel(7, 7) != 0, c.overlapFilled) << c.mode << antialiased;
            EXPECT_EQ(s.Pixel(2, 2), clWhite32);
            EXPECT_EQ(s.Pixel(12, 12), clWhite32);
        }
    }
    // A five-pointed star drawn in one stroke: its centre winds twice.
    TArrayOfFixedPoint star;
    for (int i = 0; i < 5; ++i) {
        // Steps of 4π/5 visit every second corner of a regular pentagon, starting at the top.
        // Radius 18 around (20, 20) keeps the star inside the 40 x 40 surface.
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back(FixedPoint(20 + 18 * std::cos(a), 20 + 18 * std::sin(a)));
    }
    TBitmap32 evenOdd = MergeSurface(40, 40), nonZero = MergeSurface(40, 40);
    PolygonFill(evenOdd, star, clWhite32, pfAlternate);
    PolygonFill(nonZero, star, clWhite32, pfWinding);
    EXPECT_EQ(evenOdd.Pixel(20, 20), 0u);
    EXPECT_EQ(nonZero.Pixel(20, 20), clWhite32);
}

// Coordinates are 16.16 fixed point from -12 to 76 pixels, so outlines spill past every side of
// the 64 x 48 test surface and exercise clipping.
TArrayOfArrayOfFixedPoint RandomOutlines(std::mt19937& rng) {
    std::uniform_int_distribution<int> outlines(1, 3), vertices(2, 12);
    std::uniform_int_distribution<int> coord(-12 * 65536, 76 * 65536);
    std::uniform_int_distribution<int> snap(0, 3);
    TArrayOfArrayOfFixedPoint result(size_t(outlines(rng)));
    for (auto& outline : result) {
        int n = vertices(rng);
        for (int i = 0; i < n; ++i) {
            TFixedPoint p{coord(rng), coord(rng)};
            // Some vertices on whole and half pixels, where ties between edges happen.
            if (snap(rng) == 0) p = {p.X & ~0x7FFF, p.Y & ~0x7FFF};
            // Each snap draw is independent, so one vertex can be both snapped and levelled with
            // its predecessor.
            if (i > 0 && snap(rng) == 1) p.Y = outline.back().Y; // horizontal edges
            outline.push_back(p);
        }
    }
    return result;
}

TEST(PathDrawing, FastFillsMatchTheirReferences) {
    // The fixed seed makes all 300 rounds identical on every run, so a reported round can be
    // replayed.
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        TArrayOfArrayOfFixedPoint outlines = RandomOutlines(rng);
        // The mode follows round parity and the quality cycles with round % 3. As 2 and 3 are
        // coprime, every mode meets every quality within six rounds.
        TPolyFillMode mode = round % 2 ? pfWinding : pfAlternate;
        TAntialiasQuality quality = TAntialiasQuality(round % 3);
        TBitmap32 fast = MergeSurface(64, 48), ref = MergeSurface(64, 48);
        // Alpha 0xC0 makes the comparison cover the blended colour, not just which pixels are hit.
        // ASSERT stops at the first differing round.
        PolygonFill(fast, outlines, 0xC0FF8000, mode);
        PolygonFillReference(ref, outlines, 0xC0FF8000, mode);
        ASSERT_TRUE(SamePixels(fast, ref)) << "aliased, round " << round;

        TBitmap32 fastAa = MergeSurface(64, 48), refAa = MergeSurface(64, 48);
        PolygonFillSmooth(fastAa, outlines, clWhite32, mode, quality);
        PolygonFillSmoothReference(refAa, outlines, clWhite32, mode, quality);
        ASSERT_TRUE(SamePixels(fastAa, refAa)) << "antialiased, round " << round;
    }
}

TEST(PathDrawing, DegenerateFillsDrawNothing) {
    TBitmap32 s = MergeSurface(10, 10);
    // Empty and single-point inputs; the two-point input that follows has no area either.
    PolygonFill(s, TArrayOfFixedPoint{}, clWhite32, pfAlternate);
    PolygonFill(s, TArrayOfFixedPoint{FixedPoint(1, 1)}, clWhite32, pfAlternate);
    PolygonFillSmooth(s, TArrayOfFixedPoint{FixedPoint(1, 1), FixedPoint(8, 8)}, clWhite32,
                      pfWinding);
    // A zero-width box and a box wholly left of the 10 x 10 surface.
    PolygonFill(s, Box(3, 3, 3, 8), clWhite32, pfWinding);
    PolygonFill(s, Box(-100, -100, -50, 100), clWhite32, pfWinding);
    EXPECT_EQ(CountTouched(s), 0);
    TBitmap32 empty;
    // A default-constructed bitmap: the only requirement is that the call returns.
    PolygonFillSmooth(empty, Box(0, 0, 5, 5), clWhite32, pfWinding);
}

TEST(Polygon32, DrawEdgeStrokesOutlinesClosedOrOpen) {
    TPolygon32 p = PolygonOf(Box(1, 1, 5, 4));
    TBitmap32 closed = MergeSurface(8, 8);
    // The stroke colour is half transparent, so a pixel stroked twice would blend to another value
    // and drop out of the exact-colour count.
    p.DrawEdge(closed, 0x80FFFFFF);
    // Each of the 14 pixels around the 5 x 4 frame once.
    EXPECT_EQ(CountTouched(closed), 14);
    // A frame 5 pixels wide and 4 high has 2 × 5 + 2 × 2 = 14 border pixels.
    EXPECT_EQ(CountPixels(closed, [](TColor32 c) { return c == 0x80FFFFFF; }), 14);

    p.Closed = false;
    TBitmap32 open = MergeSurface(8, 8);
    p.DrawEdge(open, 0x80FFFFFF);
    // Without the edge from (1, 4) back to (1, 1), the two pixels between those corners, (1, 2)
    // and (1, 3), stay empty. The corners still belong to the other edges.
    EXPECT_EQ(open.Pixel(1, 2), 0u); // the closing edge is missing
    EXPECT_EQ(CountTouched(open), 14 - 2);

    p.Antialiased = true;
    p.Closed = true;
    TBitmap32 smooth = MergeSurface(8, 8);
    p.DrawEdge(smooth, clWhite32);
    // The antialiased stroke along y = 1 lands wholly in row 1 and leaves row 2 untouched.
    EXPECT_EQ(smooth.Pixel(3, 1), clWhite32);
    EXPECT_EQ(smooth.Pixel(3, 2), 0u);
}

// Counts only fully opaque pixels, so antialiased rims add nothing to the total.
int FilledPixels(const TPolygon32& p, int size = 40) {
    TBitmap32 s = MergeSurface(size, size);
    p.DrawFill(s, clWhite32);
    return CountPixels(s, Opaque);
}

TEST(Polygon32, GrowOffsetsOutwardsWhicheverWayTheOutlineRuns) {
    // Reversing the corner order gives the same square wound the other way.
    TArrayOfFixedPoint clockwise = Box(10, 10, 30, 30);
    TArrayOfFixedPoint counter(clockwise.rbegin(), clockwise.rend());
    for (const auto& outline : {clockwise, counter}) {
        // Growing by 2.2 takes the 20-pixel square to 7.8..32.2, and shrinking takes it to
        // 12.2..27.8. The aliased fill renders these as 24 and 16 pixels a side.
        TPolygon32 p = PolygonOf(outline);
        // Sharp corners keep (nearly) the whole 24 x 24 square.
        EXPECT_EQ(FilledPixels(p.Grow(Fixed(2.2), 0.99f)), 24 * 24);
        // Bevelled corners lose their corner pixel.
        EXPECT_EQ(FilledPixels(p.Grow(Fixed(2.2), 0)), 24 * 24 - 4);
        // Shrinking meets at the corners.
        EXPECT_EQ(FilledPixels(p.Grow(Fixed(-2.2), 0)), 16 * 16);
    }
}

TEST(Polygon32, GrowClampsSharpnessAndCopiesOnZero) {
    TPolygon32 p = PolygonOf(Box(10, 10, 30, 30));
    p.Antialiased = true;
    // A zero offset must return the points unchanged and keep the Antialiased flag.
    TPolygon32 copy = p.Grow(0, 0.5f);
    EXPECT_EQ(copy.Points(), p.Points());
    EXPECT_TRUE(copy.Antialiased);
    // Sharpness 7 must draw like 0.99 and -3 like 0, so values beyond that range are held at its
    // ends.
    EXPECT_EQ(FilledPixels(p.Grow(Fixed(2.0), 7.0f)), FilledPixels(p.Grow(Fixed(2.0), 0.99f)));
    EXPECT_EQ(FilledPixels(p.Grow(Fixed(2.0), -3.0f)), FilledPixels(p.Grow(Fixed(2.0), 0)));
}

TEST(Polygon32, TwoPointPathGrowsIntoAThickLine) {
    TPolygon32 line;
    line.Add(FixedPoint(10, 20));
    line.Add(FixedPoint(30, 20));
    line.FillMode = pfWinding;
    // Growing by 2.5 either side of y = 20 spans 17.5..22.5, which is rows 17 to 21. The caps take
    // the ends 10 and 30 to 7.5 and 32.5, so x 8 and 31 are set and x 6 and 33 are clear.
    TPolygon32 thick = line.Grow(Fixed(2.5), 0.5f);
    TBitmap32 s = MergeSurface(40, 40);
    thick.DrawFill(s, clWhite32);
    // Five rows high; the caps reach half the width beyond each end.
    for (int y = 17; y <= 21; ++y) EXPECT_EQ(s.Pixel(20, y), clWhite32) << y;
    EXPECT_EQ(s.Pixel(20, 16), 0u);
    EXPECT_EQ(s.Pixel(20, 22), 0u);
    EXPECT_EQ(s.Pixel(8, 20), clWhite32);
    EXPECT_EQ(s.Pixel(31, 20), clWhite32);
    EXPECT_EQ(s.Pixel(6, 20), 0u);
    EXPECT_EQ(s.Pixel(33, 20), 0u);
}

TEST(Polygon32, OpenPolylineGrowsAroundBothSides) {
    TPolygon32 bend;
    bend.Closed = false;
    bend.FillMode = pfWinding;
    // An L-shaped path runs right along y = 5, then down x = 25, and is left open.
    for (auto q : {FixedPoint(5, 5), FixedPoint(25, 5), FixedPoint(25, 25)}) bend.Add(q);
    TBitmap32 s = MergeSurface(40, 40);
    bend.Grow(Fixed(2.0), 0.5f).DrawFill(s, clWhite32);
    // The probes sit about 2 pixels out on either side of each leg. (15, 15) lies inside the bend
    // and must stay empty, so the open path is not closed into a triangle.
    EXPECT_EQ(s.Pixel(15, 3), clWhite32);
    EXPECT_EQ(s.Pixel(15, 6), clWhite32);
    EXPECT_EQ(s.Pixel(23, 15), clWhite32);
    EXPECT_EQ(s.Pixel(26, 15), clWhite32);
    EXPECT_EQ(s.Pixel(15, 15), 0u);
}

} // namespace
