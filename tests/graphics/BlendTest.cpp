/*
 * Checks the pixel combiners of graphics/Blend.h against fixed cases and against their Reference
 * counterparts. MergeReg and BlendReg combine one foreground colour with one background colour.
 * BlendRun combines one colour into a run of pixels, and CombineLine combines a source line into a
 * destination line under a master alpha. PremultiplyAlpha and PremultiplyLine scale the colour
 * channels by alpha. Exact cases pin each rule down, and seeded random inputs check that every
 * fast routine stays within one step per channel of its reference, or matches it exactly where a
 * case requires.
 */
#include "graphics/Blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SurfaceChecks.h"
#include "graphics/Bitmap32.h"

using namespace vantorel;
using vantorel::testing::ChannelDistance;

namespace {

// One fixed case: foreground f combined onto background b must give expected, and name labels the
// failure.
struct TCombineCase {
    const char* name;
    TColor32 f, b, expected;
};

TEST(MergeReg, FollowsTheRuleCaseByCase) {
    // Worked case: half red onto opaque blue gives alpha 255, red 255 x 128 / 255 = 128 (0x80) and
    // blue 255 x 127 / 255 = 127 (0x7F).
    const TCombineCase cases[] = {
        {"half red onto transparent black stays", 0x80FF0000, 0x00000000, 0x80FF0000},
        {"half red onto opaque blue mixes opaque", 0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {"transparent foreground keeps background", 0x00FFFFFF, 0x12345678, 0x12345678},
        {"opaque foreground replaces", 0xFF102030, 0x80FFFFFF, 0xFF102030},
        {"onto fully transparent takes foreground", 0x40102030, 0x00FFFFFF, 0x40102030},
        // Ra = 255 - 127 * 127 / 255 = 191.75, W = 128 / Ra.
        {"two halves accumulate alpha", 0x80FF0000, 0x800000FF, 0xC0AA0055},
    };
    for (const auto& c : cases) {
        // The fast routine and the reference are both held to the same exact answer.
        EXPECT_EQ(MergeReg(c.f, c.b), c.expected) << c.name;
        EXPECT_EQ(MergeRegReference(c.f, c.b), c.expected) << c.name;
    }
}

// Onto opaque blue, alpha is 128 x 128 / 255 + 255 x 127 / 255 = 191 (0xBF). Onto transparent
// black only the foreground share is left: alpha 64 (0x40) and red 128 (0x80).
TEST(BlendReg, WeighsAllChannelsByForegroundAlpha) {
    // The background alpha plays no part in the weight, and alpha is mixed like a colour.
    EXPECT_EQ(BlendReg(0x80FF0000, 0xFF0000FF), 0xBF80007F);
    EXPECT_EQ(BlendReg(0x80FF0000, 0x00000000), 0x40800000);
    EXPECT_EQ(BlendReg(0x00FF0000, 0x12345678), 0x12345678u);
    EXPECT_EQ(BlendReg(0xFF123456, 0x12345678), 0xFF123456u);
}

TEST(MergeReg, FastMatchesReferenceOnRandomColours) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<uint32_t> any;
    // edgeAlpha draws 0 to 5. Values 0 to 3 each force one of the two alphas to 0 or 255, and 4
    // and 5 leave both random.
    std::uniform_int_distribution<int> edgeAlpha(0, 5);
    for (int i = 0; i < 200000; ++i) {
        TColor32 f = any(rng), b = any(rng);
        // Push some alphas onto the special values 0 and 255.
        int e = edgeAlpha(rng);
        if (e == 0) f &= 0x00FFFFFF;
        if (e == 1) f |= 0xFF000000;
        if (e == 2) b &= 0x00FFFFFF;
        if (e == 3) b |= 0xFF000000;
        TColor32 fast = MergeReg(f, b), ref = MergeRegReference(f, b);
        // Colour channels may differ from the reference by one step, but alpha must match exactly.
        ASSERT_LE(ChannelDistance(fast, ref), 1) << std::hex << f << " over " << b;
        ASSERT_EQ(AlphaComponent(fast), AlphaComponent(ref)) << std::hex << f << " over " << b;
        // Exactness is required when the foreground is clear (e 0) or opaque (e 1), or the
        // background is clear (e 2). An opaque or random background (e 3 to 5) allows rounding.
        if (e <= 2) {
            ASSERT_EQ(fast, ref) << std::hex << f << " over " << b;
        }
        // BlendReg gets no such slack: every random pair must match its reference bit for bit.
        ASSERT_EQ(BlendReg(f, b), BlendRegReference(f, b)) << std::hex << f << " over " << b;
    }
}

TEST(BlendRun, FastMatchesReferenceForEveryLengthAndMode) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<uint32_t> any;
    for (TCombineMode mode : {cmMerge, cmBlend}) {
        // Lengths 0 to 39 cover an empty run, runs shorter than four pixels and every remainder
        // left after whole groups.
        for (int count = 0; count < 40; ++count) {
            // The vector holds count + 1 pixels, so the last one lies past the run. It must end up
            // equal in both copies, which catches a fast routine writing beyond count.
            std::vector<TColor32> fast(static_cast<size_t>(count) + 1), ref;
            for (auto& p : fast) p = any(rng);
            ref = fast;
            TColor32 color = any(rng);
            BlendRun(fast.data(), count, color, mode);
            BlendRunReference(ref.data(), count, color, mode);
            for (int i = 0; i <= count; ++i)
                ASSERT_LE(ChannelDistance(fast[size_t(i)], ref[size_t(i)]), 1)
                    << "mode " << mode << " count " << count << " at " << i;
            EXPECT_EQ(fast[size_t(count)], ref[size_t(count)]) << "wrote past the run";
        }
    }
}

TEST(BlendRun, PlainBackgroundGetsEachPixelsOwnResult) {
    // Runs over a plain background reuse the result of the pixels before; a lone different
    // pixel, at any place in a group of four, must still get its own.
    for (TCombineMode mode : {cmMerge, cmBlend}) {
        // The opaque pixel walks over indices 0 to 11 and the clear one sits nine places later.
        // Each therefore takes every position within a group of four, while all other pixels
        // repeat one background.
        for (int odd = 0; odd < 12; ++odd) {
            std::vector<TColor32> run(23, 0xC0101820), single;
            run[size_t(odd)] = 0xFF1E2A36;
            run[size_t(odd) + 9] = 0x00000000;
            single = run;
            BlendRun(run.data(), int(run.size()), 0x6040C0FF, mode);
            // The expected answer combines each pixel on its own as a run of length one, so no
            // result can be carried over from a neighbour.
            for (auto& p : single) BlendRun(&p, 1, 0x6040C0FF, mode);
            ASSERT_EQ(run, single) << "mode " << mode << " odd pixel at " << odd;
        }
    }
}

TEST(CombineLine, FastMatchesReferenceWithMasterAlpha) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> any;
    // Master alphas up to 300 go beyond 255. For every value, only agreement with the reference is
    // checked.
    std::uniform_int_distribution<int> master(0, 300), length(0, 67);
    for (int round = 0; round < 2000; ++round) {
        // cmBlend is used on rounds divisible by three and cmMerge on the others.
        TCombineMode mode = round % 3 ? cmMerge : cmBlend;
        int count = length(rng), ma = master(rng);
        std::vector<TColor32> src(static_cast<size_t>(count));
        std::vector<TColor32> fast(static_cast<size_t>(count)), ref;
        for (auto& p : src) p = any(rng);
        for (auto& p : fast) p = any(rng);
        ref = fast;
        CombineLine(src.data(), fast.data(), count, mode, ma);
        CombineLineReference(src.data(), ref.data(), count, mode, ma);
        for (int i = 0; i < count; ++i)
            ASSERT_LE(ChannelDistance(fast[size_t(i)], ref[size_t(i)]), 1)
                << "round " << round << " master " << ma << " at " << i;
    }
}

TEST(CombineLine, ClearPixelsKeepAndOpaquePixelsReplaceTheBackgroundExactly) {
    // A text or graph layer: runs of clear and opaque pixels with a few edges between them.
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> any;
    for (int ma : {255, 128}) {
        const int count = 61;
        std::vector<TColor32> src(static_cast<size_t>(count)), dst(src.size()), ref;
        for (int i = 0; i < count; ++i) {
            const uint32_t rgb = any(rng) & 0x00FFFFFF;
            // Source layout: indices 0 to 19 are clear (alpha 0), 20 to 39 are opaque, and 40 to
            // 60 are fully random.
            src[size_t(i)] = i < 20 ? rgb : i < 40 ? 0xFF000000u | rgb : any(rng);
            dst[size_t(i)] = any(rng);
        }
        ref = dst;
        const std::vector<TColor32> before = dst;
        CombineLine(src.data(), dst.data(), count, cmMerge, ma);
        CombineLineReference(src.data(), ref.data(), count, cmMerge, ma);
        // Clear source pixels must leave the destination bit for bit unchanged at both master
        // alphas. Opaque ones must copy the source exactly only at 255; at 128 they are held just
        // to the reference.
        for (int i = 0; i < count; ++i) {
            if (i < 20) {
                ASSERT_EQ(dst[size_t(i)], before[size_t(i)]) << "clear at " << i;
            } else if (i < 40 && ma == 255) {
                ASSERT_EQ(dst[size_t(i)], src[size_t(i)]) << "opaque at " << i;
            }
            ASSERT_LE(ChannelDistance(dst[size_t(i)], ref[size_t(i)]), 1) << "master " << ma << " at " << i;
        }
    }
}

TEST(PremultiplyAlpha, ScalesColourChannelsRoundingDown) {
    // Worked numbers for the first pixel: red 255 x 128 / 255 = 128 (0x80), and green 128 x 128 /
    // 255 = 64.25, rounded down to 64 (0x40).
    TBitmap32 s(3, 1);
    *s.PixelPtr(0, 0) = 0x80FF8000;
    *s.PixelPtr(1, 0) = 0x00FFFFFF;
    *s.PixelPtr(2, 0) = 0xFF123456;
    PremultiplyAlpha(s);
    // channel x alpha / 255 rounded down: opaque colours stay exactly as they are (the
    // x 257 shr 16 shortcut would darken every one of them by a step).
    EXPECT_EQ(s.Pixel(0, 0), 0x80804000u);
    EXPECT_EQ(s.Pixel(1, 0), 0x00000000u);
    EXPECT_EQ(s.Pixel(2, 0), 0xFF123456u);
}

TEST(PremultiplyAlpha, FastMatchesReferenceOnRandomPixels) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> any;
    // The counts put the line end before, on and after multiples of four. Results must be
    // identical, not just near.
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 17u, 1000u}) {
        std::vector<TColor32> fast(count), ref;
        for (auto& p : fast) p = any(rng);
        ref = fast;
        PremultiplyLine(fast.data(), count);
        PremultiplyLineReference(ref.data(), count);
        EXPECT_EQ(fast, ref) << count;
    }
}

} // namespace
