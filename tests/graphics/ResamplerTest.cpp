/*
 * Tests TBitmap32::DrawTo stretching under the seven stretch filters. It covers exact nearest
 * repetition, linear interpolation values, exact preservation of a uniform colour, and averaging
 * on reduction. It also covers colour weighted by alpha, matching between clipped and unclipped
 * draws, source rectangles beyond the source, master-alpha blending and degenerate rectangles. The
 * last test checks the kernel functions directly.
 */
#include "graphics/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "SurfaceChecks.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

const TStretchFilter kAllFilters[] = {sfNearest, sfDraft,   sfLinear,  sfCosine,
                                      sfSpline,  sfLanczos, sfMitchell};

// Alternates black and white by the parity of x + y, so every 2 x 2 block holds two of each.
TBitmap32 Checker(int width, int height) {
    TBitmap32 s(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.SetPixel(x, y, (x + y) % 2 ? clWhite32 : clBlack32);
    return s;
}

TEST(Resampler, NearestRepeatsPixelsExactly) {
    TBitmap32 src(2, 2);
    src.SetPixel(0, 0, 0xFF000001);
    src.SetPixel(1, 0, 0xFF000002);
    src.SetPixel(0, 1, 0xFF000003);
    src.SetPixel(1, 1, 0xFF000004);
    TBitmap32 dst(4, 4);
    // Each source pixel becomes a 2 x 2 block, so destination (x, y) maps to source (x / 2, y /
    // 2).
    src.DrawTo(dst, dst.BoundsRect());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x / 2, y / 2)) << x << "," << y;
}

TEST(Resampler, LinearInterpolatesBetweenPixelCentres) {
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, clBlack32);
    src.SetPixel(1, 0, clWhite32);
    src.StretchFilter = sfLinear;
    TBitmap32 dst(4, 1);
    src.DrawTo(dst, dst.BoundsRect());
    // Destination centres map to source positions -0.25, 0.25, 0.75 and 1.25. The outer two keep
    // the edge pixels, and the inner two give 0.25 × 255 ≈ 64 and 0.75 × 255 ≈ 191.
    const int expected[] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(BlueComponent(dst.Pixel(x, 0)), expected[x]) << x;
        EXPECT_EQ(AlphaComponent(dst.Pixel(x, 0)), 255);
    }
}

TEST(Resampler, EveryFilterKeepsAUniformImageUniform) {
    for (TStretchFilter filter : kAllFilters) {
        // An enlargement, a reduction and a mixed stretch of the 9 x 7 source.
        for (TRect dest : {TRect{0, 0, 23, 17}, TRect{0, 0, 5, 3}, TRect{0, 0, 9, 30}}) {
            TBitmap32 src(9, 7);
            src.Clear(0xC0336699);
            src.StretchFilter = filter;
            TBitmap32 dst(dest.Right, dest.Bottom);
            src.DrawTo(dst, dest);
            // Every pixel must keep the exact colour, alpha included, so the weights must sum to
            // one with no rounding drift.
            EXPECT_EQ(CountPixels(dst, [](TColor32 c) { return c == 0xC0336699; }),
                      dest.Right * dest.Bottom)
                << "filter " << filter << " into " << dest.Right << "x" << dest.Bottom;
        }
    }
}

TEST(Resampler, ShrinkingAveragesEverySourcePixel) {
    // Halving a checkerboard: nearest picks one colour, the others see both.
    for (TStretchFilter filter : kAllFilters) {
        TBitmap32 src = Checker(16, 16);
        src.StretchFilter = filter;
        TBitmap32 dst(8, 8);
        src.DrawTo(dst, dst.BoundsRect());
        // The border row and column on each side are skipped; only the interior is checked.
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 7; ++x) {
                int v = GreenComponent(dst.Pixel(x, y));
                if (filter == sfNearest) {
                    EXPECT_TRUE(v == 0 || v == 255);
                } else {
                    // Each destination pixel covers two white and two black source pixels, so
                    // averaging filters land near 128.
                    EXPECT_NEAR(v, 128, 12) << "filter " << filter << " at " << x << "," << y;
                }
            }
    }
}

TEST(Resampler, TransparentPixelsLendNoColour) {
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, 0xFFFF0000);
    src.SetPixel(1, 0, 0x00000000);
    for (TStretchFilter filter : kAllFilters) {
        src.StretchFilter = filter;
        TBitmap32 dst(8, 1);
        src.DrawTo(dst, dst.BoundsRect());
        for (int x = 0; x < 8; ++x) {
            TColor32 c = dst.Pixel(x, 0);
            // Only pixels with some coverage are checked: the transparent neighbour must not tint
            // or darken the red.
            if (AlphaComponent(c) > 0) {
                EXPECT_EQ(c & 0x00FFFFFF, 0x00FF0000u) << "filter " << filter << " at " << x;
            }
        }
        // The B-spline smooths rather than interpolates, so the ends are only nearly so.
        EXPECT_GT(AlphaComponent(dst.Pixel(0, 0)), 235) << filter;
        EXPECT_LT(AlphaComponent(dst.Pixel(7, 0)), 20) << filter;
    }
}

TEST(Resampler, ClippingLeavesThePixelsOfAnUnclippedDraw) {
    TBitmap32 src = Checker(7, 5);
    // A half-transparent red pixel in the middle brings the alpha path into the comparison.
    src.SetPixel(3, 2, 0x80FF0000);
    for (TStretchFilter filter : kAllFilters) {
        src.StretchFilter = filter;
        TBitmap32 whole(30, 20);
        // Both draws use the same scale, 7 x 5 to 30 x 20. The second is shifted 6 and 4 pixels up
        // and left, so the smaller surface shows only a window of it.
        src.DrawTo(whole, TRect{0, 0, 30, 20});
        TBitmap32 part(20, 12);
        src.DrawTo(part, TRect{-6, -4, 24, 16});
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(part.Pixel(x, y), whole.Pixel(x + 6, y + 4))
                    << "filter " << filter << " at " << x << "," << y;
    }
}

TEST(Resampler, SourceRectBeyondTheSourceDrawsOnlyWhatExists) {
    TBitmap32 src(4, 4);
    src.Clear(clWhite32);
    for (TStretchFilter filter : kAllFilters) {
        src.StretchFilter = filter;
        TBitmap32 dst(16, 16);
        // Source part 2..6 of which 2..4 exists: the left half of the destination.
        src.DrawTo(dst, TRect{0, 0, 16, 16}, TRect{2, 0, 6, 4});
        // The 4-wide source rectangle is scaled by 4, so the existing columns 2..4 fill
        // destination columns 0..8. That gives 8 × 16 white pixels, and column 12 stays empty.
        EXPECT_EQ(CountPixels(dst, [](TColor32 c) { return c == clWhite32; }), 8 * 16) << filter;
        EXPECT_EQ(dst.Pixel(12, 5), 0u) << filter;
    }
}

TEST(Resampler, StretchedBlendUsesMasterAlpha) {
    TBitmap32 src(2, 2);
    src.Clear(0xFFFF0000);
    src.DrawMode = dmBlend;
    src.CombineMode = cmMerge;
    src.MasterAlpha = 128;
    src.StretchFilter = sfLinear;
    TBitmap32 dst(5, 5);
    dst.Clear(0xFF0000FF);
    src.DrawTo(dst, dst.BoundsRect());
    // Red at master alpha 128 over opaque blue gives red 255 × 128 / 255 = 0x80 and blue 255 × 127
    // / 255 = 0x7F. Alpha stays 0xFF, and this holds in all 25 pixels.
    EXPECT_EQ(CountPixels(dst, [](TColor32 c) { return c == 0xFF80007F; }), 25);
}

TEST(Resampler, DegenerateRectanglesDrawNothing) {
    TBitmap32 src(4, 4);
    src.Clear(clWhite32);
    TBitmap32 dst(8, 8);
    // A destination of zero width.
    src.DrawTo(dst, TRect{0, 0, 0, 8});
    // An inverted source rectangle.
    src.DrawTo(dst, TRect{0, 0, 8, 8}, TRect{3, 3, 1, 1});
    // A source rectangle wholly outside the 4 x 4 source.
    src.DrawTo(dst, TRect{0, 0, 8, 8}, TRect{10, 10, 14, 14});
    // A destination spanning the whole int range, from a 1 x 1 source, must not overflow and
    // covers all 8 x 8 pixels.
    src.DrawTo(dst, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, TRect{0, 0, 1, 1});
    EXPECT_EQ(CountTouched(dst), 64); // only the last one draws: all of it
}

TEST(Resampler, KernelsFormAPartitionOfUnity) {
    for (TStretchFilter filter : {sfLinear, sfCosine, sfSpline, sfMitchell}) {
        for (double offset : {0.0, 0.25, 0.5, 0.8}) {
            double sum = 0;
            // The kernel is sampled at one offset shifted by every integer from -4 to 4. Each
            // output pixel is a sum weighted this way, so the samples must add up to one.
            for (int k = -4; k <= 4; ++k) sum += FilterKernel(filter, offset + k);
            EXPECT_NEAR(sum, 1.0, 1e-9) << filter << " at " << offset;
        }
        // Each of these kernels falls to zero at its own radius.
        EXPECT_EQ(FilterKernel(filter, FilterRadius(filter)), 0) << filter;
    }
    // Lanczos is only checked at three points: one at zero, zero at the next sample, and negative
    // between 1 and 2.
    EXPECT_EQ(FilterKernel(sfLanczos, 0), 1);
    EXPECT_NEAR(FilterKernel(sfLanczos, 1), 0, 1e-12);
    EXPECT_LT(FilterKernel(sfLanczos, 1.5), 0); // a negative lobe
}

} // namespace
