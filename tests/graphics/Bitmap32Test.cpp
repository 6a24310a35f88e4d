/*
 * Checks TBitmap32 against exact pixel results: defaults and size limits, bounds-checked pixel
 * access, line drawing compared with an independent reference line, blending through the
 * destination's combine mode, bevels, and DrawTo copies that blend, clip, stretch and draw onto
 * the surface itself. Most tests start from a zeroed surface or from MergeSurface, so any pixel
 * that is not zero afterwards was drawn. The last test compares vertical runs against CombineReg
 * pixel by pixel.
 */
#include "graphics/Bitmap32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "SurfaceChecks.h"
#include "graphics/Blend.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

TEST(Bitmap32, NewSurfaceDefaults) {
    TBitmap32 s;
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.DrawMode, dmOpaque);
    EXPECT_EQ(s.CombineMode, cmBlend);
    EXPECT_EQ(s.MasterAlpha, 255);
    EXPECT_EQ(s.StretchFilter, sfNearest);
    // Drawing on an empty surface is harmless.
    s.LineBlend(0, 0, 10, 10, clWhite32);
    s.FillRectBlend(0, 0, 10, 10, clWhite32);
    s.LineSmooth(0, 0, 10, 10, clWhite32);
    // PremultiplyAlpha must also cope with a surface that has no pixels.
    PremultiplyAlpha(s);
}

TEST(Bitmap32, SetSizeZeroesNewPixelsAndKeepsSameSize) {
    TBitmap32 s(3, 2);
    EXPECT_EQ(CountTouched(s), 0);
    s.Clear(0x80FF00FF);
    // Setting the size it already has keeps the pixels; growing it zeroes all eight pixels,
    // including the six that were there before.
    s.SetSize(3, 2);
    EXPECT_EQ(s.Pixel(2, 1), 0x80FF00FFu);
    s.SetSize(4, 2);
    EXPECT_EQ(CountPixels(s, [](TColor32 c) { return c == 0; }), 8);
}

TEST(Bitmap32, RefusesSizesBeyondTheLimits) {
    TBitmap32 s;
    // A width of 40000 is refused, and so is 20000x20000 in total, as is any negative side; each
    // refusal leaves the surface empty.
    s.SetSize(40000, 2);
    EXPECT_TRUE(s.Empty());
    s.SetSize(20000, 20000);
    EXPECT_TRUE(s.Empty());
    s.SetSize(-5, 7);
    EXPECT_TRUE(s.Empty());
}

TEST(Bitmap32, CheckedPixelAccess) {
    TBitmap32 s(2, 2);
    s.SetPixel(1, 1, 0x11223344);
    // Writes outside the surface are ignored and reads outside it return 0, so only the one pixel
    // inside is set.
    s.SetPixel(-1, 0, clWhite32);
    s.SetPixel(2, 0, clWhite32);
    EXPECT_EQ(s.Pixel(1, 1), 0x11223344u);
    EXPECT_EQ(s.Pixel(5, 5), 0u);
    EXPECT_EQ(CountPixels(s, [](TColor32 c) { return c != 0; }), 1);
}

using TPixelSet = std::set<std::pair<int, int>>;

// Collects the pixels that are not zero; this is meaningful only on a surface that started zeroed.
TPixelSet Drawn(const TBitmap32& s) {
    TPixelSet set;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != 0) set.insert({x, y});
    return set;
}

// The line written out as "minor = round half up of i * minor / major", unclipped.
TPixelSet ReferenceLine(int x1, int y1, int x2, int y2, int width, int height) {
    TPixelSet set;
    // The differences are taken in long so that lines between int extremes cannot overflow.
    long dx = long(x2) - x1, dy = long(y2) - y1;
    // A tie goes to x as the major axis, so a 45-degree line steps in x.
    bool xMajor = std::labs(dx) >= std::labs(dy);
    long major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    long n = std::labs(major);
    // Stops before i == n, so the end point is never drawn.
    for (long i = 0; i < n; ++i) {
        // Example for 0,0 -> 4,1: n = 4, and i = 1 gives floor(0.25 + 0.5) = 0 while i = 2 gives
        // floor(0.5 + 0.5) = 1, which yields (0,0) (1,0) (2,1) (3,1).
        long q = long(std::floor(double(i) * std::labs(minor) / double(n) + 0.5));
        long a = (major < 0 ? -i : i), b = (minor < 0 ? -q : q);
        long x = x1 + (xMajor ? a : b), y = y1 + (xMajor ? b : a);
        if (x >= 0 && y >= 0 && x < width && y < height) set.insert({int(x), int(y)});
    }
    return set;
}

// Lines include their start, exclude their end, and run in either direction; a line of zero length
// draws nothing.
TEST(Bitmap32, LineOpaqueDrawsFromStartExcludingEnd) {
    struct TCase {
        int x1, y1, x2, y2;
        TPixelSet expected;
    };
    const TCase cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},         {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
        {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}}},         {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}}, {2, 2, 2, 2, {}},
    };
    for (const auto& c : cases) {
        TBitmap32 s(6, 6);
        s.LineOpaque(c.x1, c.y1, c.x2, c.y2, 0x01020304);
        EXPECT_EQ(Drawn(s), c.expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST(Bitmap32, LineClippingKeepsTheSamePixels) {
    // A fixed seed keeps the 3000 random lines the same on every run; every fourth line uses far
    // endpoints, which exercises clipping of long lines.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> near(-60, 110), far(-100000, 100000);
    for (int i = 0; i < 3000; ++i) {
        auto& pick = i % 4 == 0 ? far : near;
        int x1 = pick(rng), y1 = pick(rng), x2 = pick(rng), y2 = pick(rng);
        TBitmap32 s(50, 40);
        s.LineOpaque(x1, y1, x2, y2, clWhite32);
        ASSERT_EQ(Drawn(s), ReferenceLine(x1, y1, x2, y2, 50, 40))
            << x1 << "," << y1 << " -> " << x2 << "," << y2;
    }
    TBitmap32 s(10, 10);
    // The full diagonal from int extremes has to clip to exactly the ten pixels (0,0) to (9,9).
    s.LineOpaque(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, clWhite32);
    EXPECT_EQ(CountTouched(s), 10);
}

TEST(Bitmap32, LineBlendMergesEachPixelOnce) {
    TBitmap32 s = MergeSurface(8, 8);
    // Merging onto transparent gives the source colour, so exactly 7 pixels equal to it (one for
    // each step along x) show that no pixel was merged twice.
    s.LineBlend(0, 0, 7, 5, 0x80FF0000);
    EXPECT_EQ(Drawn(s), ReferenceLine(0, 0, 7, 5, 8, 8));
    EXPECT_EQ(CountPixels(s, [](TColor32 c) { return c == 0x80FF0000; }), 7);
}

TEST(Bitmap32, LineSmoothDepositsWithBilinearWeights) {
    TBitmap32 s = MergeSurface(8, 6);
    // A line on whole pixels from x 1 to 5 gives full alpha to x 1 to 4 only.
    s.LineSmooth(1, 2, 5, 2, clWhite32);
    EXPECT_EQ(Drawn(s), (TPixelSet{{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    EXPECT_EQ(s.Pixel(3, 2), clWhite32);

    TBitmap32 half = MergeSurface(8, 6);
    // Half a row off the grid, the line's weight is split evenly, 128 to each of rows 2 and 3.
    half.LineSmooth(1, 2.5f, 5, 2.5f, clWhite32);
    EXPECT_EQ(AlphaComponent(half.Pixel(2, 2)), 128);
    EXPECT_EQ(AlphaComponent(half.Pixel(2, 3)), 128);
    EXPECT_EQ(AlphaComponent(half.Pixel(2, 1)), 0);

    TBitmap32 tiny = MergeSurface(8, 6);
    // A line far shorter than a pixel deposits nothing.
    tiny.LineSmooth(1, 1, 1.003f, 1, clWhite32);
    EXPECT_EQ(CountTouched(tiny), 0);

    TBitmap32 far = MergeSurface(8, 6);
    // A very long line is clipped to the eight pixels of its row.
    far.LineSmooth(-1e9f, 3, 1e9f, 3, clWhite32);
    EXPECT_EQ(CountTouched(far), 8);
}

// Both ends are drawn; a reversed range such as 4..3 or rows 4..3 draws nothing.
TEST(Bitmap32, HorizontalAndVerticalLinesAreInclusive) {
    TBitmap32 s = MergeSurface(6, 6);
    s.HorzLineBlend(3, 1, 3, clWhite32);
    EXPECT_EQ(Drawn(s), (TPixelSet{{3, 1}}));
    s.HorzLineBlend(4, 2, 3, clWhite32);
    s.VertLineBlend(0, 4, 3, clWhite32);
    EXPECT_EQ(CountTouched(s), 1);
    // Clipped runs draw 6 pixels across row 5 and 2 pixels down column 5 (rows 0 and 1), added to
    // the single pixel already drawn.
    s.HorzLineBlend(-5, 5, 100, clWhite32);
    s.VertLineBlend(5, -3, 1, clWhite32);
    EXPECT_EQ(CountTouched(s), 1 + 6 + 2);
}

// The right and bottom edges are excluded, so zero-width and reversed rectangles draw nothing.
TEST(Bitmap32, FillRectBlendExcludesRightAndBottom) {
    TBitmap32 s = MergeSurface(6, 6);
    s.FillRectBlend(0, 0, 0, 5, clWhite32);
    s.FillRectBlend(3, 3, 1, 5, clWhite32);
    EXPECT_EQ(CountTouched(s), 0);
    s.FillRectBlend(TRect{1, 2, 4, 3}, 0x80FF0000);
    EXPECT_EQ(Drawn(s), (TPixelSet{{1, 2}, {2, 2}, {3, 2}}));
    s.FillRectBlend(-100, 4, 100, 100, clWhite32);
    // Clipped to the surface, rows 4 and 5 add 12 pixels to the 3 already drawn.
    EXPECT_EQ(CountTouched(s), 3 + 12);
    // Blended through the destination's combine mode: a second half layer adds alpha.
    s.FillRectBlend(1, 2, 2, 3, 0x80FF0000);
    EXPECT_GT(AlphaComponent(s.Pixel(1, 2)), 0x80);
}

TEST(Bitmap32, BlendedOperationsUseTheDestinationCombineMode) {
    // Half red onto transparent black: merge keeps it, blend weighs alpha like a colour.
    const std::pair<TCombineMode, TColor32> modes[] = {{cmMerge, 0x80FF0000},
                                                       {cmBlend, 0x40800000}};
    for (const auto& [mode, result] : modes) {
        TColor32 expected = result; // a copy the lambda below can capture
        TBitmap32 s(8, 8);
        s.CombineMode = mode;
        s.FillRectBlend(0, 0, 2, 2, 0x80FF0000);
        s.LineBlend(3, 0, 6, 0, 0x80FF0000);
        s.HorzLineBlend(3, 2, 5, 0x80FF0000);
        s.VertLineBlend(7, 0, 3, 0x80FF0000);
        s.BlendPixel(0, 7, 0x80FF0000);
        // Each operation's pixel count: a 2x2 fill gives 4, a line without its end gives 3, the
        // inclusive run 3..5 gives 3, the column 0..3 gives 4, plus the single pixel.
        EXPECT_EQ(CountPixels(s, [&](TColor32 c) { return c == expected; }), 4 + 3 + 3 + 4 + 1)
            << mode;
    }
}

TEST(Bitmap32, RaiseRectBevels) {
    TBitmap32 s = MergeSurface(5, 4);
    // A positive height makes the top row and left column light and the bottom row and right
    // column dark, and leaves the inside untouched; a negative height swaps the two, and zero
    // draws nothing.
    s.RaiseRect(0, 0, 5, 4, 50);
    const TColor32 light = 0xFFFFFFFF, dark = 0x7F000000;
    for (int x = 0; x < 5; ++x) EXPECT_EQ(s.Pixel(x, 0), light) << x;
    for (int x = 0; x < 5; ++x) EXPECT_EQ(s.Pixel(x, 3), dark) << x;
    for (int y = 1; y < 3; ++y) {
        EXPECT_EQ(s.Pixel(0, y), light);
        EXPECT_EQ(s.Pixel(4, y), dark);
        EXPECT_EQ(s.Pixel(2, y), 0u);
    }

    TBitmap32 sunk = MergeSurface(5, 4);
    sunk.RaiseRect(0, 0, 5, 4, -50);
    EXPECT_EQ(sunk.Pixel(2, 0), dark);
    EXPECT_EQ(sunk.Pixel(2, 3), light);

    TBitmap32 none = MergeSurface(5, 4);
    none.RaiseRect(0, 0, 5, 4, 0);
    EXPECT_EQ(CountTouched(none), 0);
}

TEST(Bitmap32, DrawToCopiesOpaqueAtAnOffsetClipped) {
    TBitmap32 src(3, 3);
    src.Clear(0x40112233);
    TBitmap32 dst(4, 4);
    dst.Clear(clBlack32);
    // An opaque draw copies alpha 0x40 unchanged; at offset (2,-1) source rows 1 and 2 land in
    // destination rows 0 and 1 at columns 2 and 3, and everything else is clipped.
    src.DrawTo(dst, 2, -1);
    EXPECT_EQ(dst.Pixel(2, 0), 0x40112233u);
    EXPECT_EQ(dst.Pixel(3, 1), 0x40112233u);
    EXPECT_EQ(dst.Pixel(3, 2), clBlack32);
    EXPECT_EQ(dst.Pixel(1, 0), clBlack32);
    src.DrawTo(dst);
    EXPECT_EQ(dst.Pixel(0, 0), 0x40112233u);
    EXPECT_EQ(dst.Pixel(3, 3), clBlack32);
}

TEST(Bitmap32, DrawToBlendsWithMasterAlphaAndSourceCombineMode) {
    TBitmap32 src(2, 1);
    src.Clear(0xFFFF0000);
    src.DrawMode = dmBlend;
    src.CombineMode = cmMerge;
    src.MasterAlpha = 128;
    TBitmap32 dst(2, 1);
    dst.Clear(0xFF0000FF);
    src.DrawTo(dst);
    // Red at master alpha 128 over opaque blue gives about half of each, with the destination's
    // alpha kept at 0xFF.
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF80007Fu);

    TBitmap32 clear(2, 1);
    src.DrawTo(clear);
    // Merged onto transparent, the result is the source colour at alpha 0x80.
    EXPECT_EQ(clear.Pixel(1, 0), 0x80FF0000u);

    // At master alpha 0 the draw leaves the destination untouched.
    src.MasterAlpha = 0;
    TBitmap32 untouched(2, 1);
    src.DrawTo(untouched);
    EXPECT_EQ(CountTouched(untouched), 0);
}

TEST(Bitmap32, DrawToPartAndOntoItself) {
    TBitmap32 s(4, 1);
    for (int x = 0; x < 4; ++x) s.SetPixel(x, 0, 0xFF000000 | TColor32(x));
    // Copies source pixels 2 and 3 to positions 0 and 1, which makes the row 2,3,2,3.
    s.DrawTo(s, TRect{0, 0, 2, 1}, TRect{2, 0, 4, 1});
    EXPECT_EQ(s.Pixel(0, 0), 0xFF000002u);
    EXPECT_EQ(s.Pixel(1, 0), 0xFF000003u);
    // Stretched onto itself reads from a snapshot.
    s.DrawTo(s, TRect{0, 0, 4, 1}, TRect{0, 0, 2, 1});
    EXPECT_EQ(s.Pixel(3, 0), 0xFF000003u);
    EXPECT_EQ(s.Pixel(2, 0), 0xFF000003u);
    EXPECT_EQ(s.Pixel(0, 0), 0xFF000002u);
}

} // namespace

// Runs of equal background are included so that a pixel merged against its neighbour's background
// instead of its own would be caught; CombineReg supplies the expected value for each pixel.
TEST(Bitmap32, VerticalLineMergesEachPixelOverWhatIsUnderIt) {
    // Runs of one background and changes between them: every pixel gets its own merge.
    const TColor32 under[] = {0xFF102030, 0xFF102030, 0x80405060, 0x80405060, 0xFF102030,
                              0x00000000, 0x00000000, 0xFFFFFFFF};
    for (TCombineMode mode : {cmMerge, cmBlend}) {
        TBitmap32 s(2, 8);
        for (int y = 0; y < 8; ++y) *s.PixelPtr(1, y) = under[y];
        s.CombineMode = mode;
        s.VertLineBlend(1, 0, 7, 0x9A336699);
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(*s.PixelPtr(1, y), CombineReg(0x9A336699, under[y], mode))
                << "mode " << mode << " row " << y;
    }
}
