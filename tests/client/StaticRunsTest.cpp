/*
 * Checks TStaticRuns, which packs a TBitmap32 with Pack and writes it back with CopyTo. The round
 * trip must give back every pixel of a range of pictures. A mostly uniform panel must pack to a
 * small fraction of its raw bytes. A target of another size must be left untouched.
 */
#include "client/StaticRuns.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantorel;

namespace {

// A named test picture; the same pixel function fills the layer and later checks the copy.
struct Layer {
    const char* name;
    int width, height;
    std::function<TColor32(int x, int y)> pixel;
};

} // namespace

TEST(StaticRuns, GivesBackEveryPixelOfTheLayer) {
    const Layer layers[] = {
        {"clear", 7, 3, [](int, int) { return 0u; }},
        {"panel with a divider", 40, 6,
         [](int x, int y) { return x == 20 ? 0x30FFFFFFu : (y == 0 ? 0u : 0xC0101820u); }},
        {"every pixel differs", 9, 4, [](int x, int y) { return TColor32(x * 31 + y * 7 + 1); }},
        {"one column", 1, 5, [](int, int y) { return TColor32(y); }},
        {"one row of pairs", 11, 1, [](int x, int) { return TColor32(x / 2); }},
        {"mixed rows", 16, 8,
         [](int x, int y) { return y % 2 ? TColor32(x * 0x01010101u) : 0xFF00FF00u; }},
    };
    for (const Layer& l : layers) {
        SCOPED_TRACE(l.name);
        TBitmap32 layer(l.width, l.height);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) layer.SetPixel(x, y, l.pixel(x, y));
        TStaticRuns runs;
        runs.Pack(layer);
        TBitmap32 out(l.width, l.height);
        // Prefilling with a colour that none of the pictures produce makes any pixel CopyTo skips
        // fail the check below.
        out.Clear(0xDEADBEEF);
        runs.CopyTo(out);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                ASSERT_EQ(out.Pixel(x, y), l.pixel(x, y)) << x << "," << y;
    }
}

TEST(StaticRuns, APanelCostsFarLessThanItsPixels) {
    TBitmap32 layer(660, 300);
    layer.FillRectBlend(0, 0, 660, 300, 0xC0101820);
    layer.FillRectBlend(419, 14, 420, 286, 0x30FFFFFF);
    TStaticRuns runs;
    runs.Pack(layer);
    // The raw size is 660 x 300 x 4 = 792,000 bytes, so the packed runs must stay under a
    // twentieth of that, 39,600 bytes.
    EXPECT_LT(runs.Bytes(), size_t(660) * 300 * 4 / 20);
}

TEST(StaticRuns, WritesNothingIntoASurfaceOfAnotherSize) {
    TBitmap32 layer(4, 4);
    layer.Clear(0xFF112233);
    TStaticRuns runs;
    runs.Pack(layer);
    TBitmap32 other(5, 4);
    other.Clear(0x01020304);
    runs.CopyTo(other);
    EXPECT_EQ(other.Pixel(0, 0), 0x01020304u);
    // After Clear, the runs must report Empty.
    runs.Clear();
    EXPECT_TRUE(runs.Empty());
}
