/*
 * Checks TFrameDiff, which compares a frame with the one it last saw, in horizontal pieces of 16
 * pixels, and returns the rectangles that must be sent. A fresh diff, a new size or a call to
 * Forget returns the whole frame. Changed pieces are joined along a row when a single unchanged
 * piece separates them, and joined across neighbouring rows, with the rectangle widening to fit.
 * Record marks an area as already shown. The random test checks bounds, the kMaxRects limit and
 * coverage. PieceFingerprint must react to any bit, any order and any length.
 */
#include <gtest/gtest.h>

#include <random>

#include "client/FrameDiff.h"

using namespace vantorel;

namespace {

struct Frame {
    int width, height;
    std::vector<uint32_t> px;
    Frame(int w, int h, uint32_t fill = 0x80102030) : width(w), height(h), px(size_t(w) * h, fill) {}
    // Row-major indexing, matching the width-by-height buffer handed to Compare.
    uint32_t& At(int x, int y) { return px[size_t(y) * width + x]; }
};

// Rectangles are half-open: Right and Bottom lie just outside them.
bool Covers(const std::vector<TPixelRect>& rects, int x, int y) {
    for (const auto& r : rects)
        if (r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom) return true;
    return false;
}

}  // namespace

namespace vantorel {
// Google Test finds this through argument-dependent lookup in namespace vantorel, so failed
// comparisons print rectangles as {l,t,r,b}.
void PrintTo(const TPixelRect& r, std::ostream* os) {
    *os << "{" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << "}";
}
}  // namespace vantorel

TEST(FrameDiffTest, SendsTheWholeFrameFirstAndNothingForAnUnchangedOne) {
    TFrameDiff diff;
    Frame f(40, 10);
    EXPECT_EQ(diff.Compare(f.px.data(), 40, 10), (std::vector<TPixelRect>{{0, 0, 40, 10}}));
    EXPECT_TRUE(diff.Compare(f.px.data(), 40, 10).empty());
    // An empty result for equal pixels in another buffer shows that frames are compared by
    // content, not by pointer.
    Frame same(40, 10);  // equal pixels in another buffer
    EXPECT_TRUE(diff.Compare(same.px.data(), 40, 10).empty());
    // Another size, or a forgotten window, needs everything again.
    Frame wider(41, 10);
    EXPECT_EQ(diff.Compare(wider.px.data(), 41, 10), (std::vector<TPixelRect>{{0, 0, 41, 10}}));
    diff.Forget();
    EXPECT_EQ(diff.Compare(wider.px.data(), 41, 10), (std::vector<TPixelRect>{{0, 0, 41, 10}}));
}

TEST(FrameDiffTest, ChangedPixelsBecomeWholePiecesJoinedAcrossRows) {
    struct Case {
        const char* name;
        int width;
        std::vector<std::pair<int, int>> changed;
        std::vector<TPixelRect> rects;
    };
    // Worked cases: x=5 lies in piece 0..16. x=39 lies in piece 32..48, which is clipped to the
    // width, 40. In "a diagonal", rows 1 to 3 change pieces 0, 1 and 2, giving one box 0..48 over
    // rows 1..4.
    const Case cases[] = {
        {"one pixel", 40, {{5, 3}}, {{0, 3, 16, 4}}},
        {"last pixel, clipped to the frame", 40, {{39, 9}}, {{32, 9, 40, 10}}},
        {"one unchanged piece between", 40, {{0, 0}, {35, 0}}, {{0, 0, 40, 1}}},
        {"far apart on a row", 100, {{0, 0}, {90, 0}}, {{0, 0, 16, 1}, {80, 0, 96, 1}}},
        {"a column of rows", 40, {{20, 2}, {20, 3}, {21, 4}, {17, 5}}, {{16, 2, 32, 6}}},
        {"rows apart", 40, {{20, 2}, {20, 4}}, {{16, 2, 32, 3}, {16, 4, 32, 5}}},
        {"a diagonal widens one rectangle", 100, {{0, 1}, {17, 2}, {33, 3}}, {{0, 1, 48, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameDiff diff;
        Frame f(c.width, 10);
        diff.Compare(f.px.data(), f.width, f.height);
        // Flipping one bit of the top byte is enough to make the pixel differ.
        for (auto [x, y] : c.changed) f.At(x, y) ^= 0x01000000;
        EXPECT_EQ(diff.Compare(f.px.data(), f.width, f.height), c.rects);
        // The diff now remembers the changed frame, so an immediate repeat yields nothing.
        EXPECT_TRUE(diff.Compare(f.px.data(), f.width, f.height).empty());
    }
}

TEST(FrameDiffTest, RectanglesCoverEveryChangedPixelOfRandomFrames) {
    // A fixed seed keeps every round reproducible.
    std::mt19937 rng(12);
    TFrameDiff diff;
    Frame f(203, 77);
    diff.Compare(f.px.data(), f.width, f.height);
    for (int round = 0; round < 200; ++round) {
        Frame before = f;
        const int changes = int(rng() % 12);
        for (int i = 0; i < changes; ++i) {
            // Small blocks, as meters change.
            const int x0 = int(rng() % f.width), y0 = int(rng() % f.height);
            const int w = 1 + int(rng() % 30), h = 1 + int(rng() % 20);
            for (int y = y0; y < std::min(y0 + h, f.height); ++y)
                for (int x = x0; x < std::min(x0 + w, f.width); ++x) f.At(x, y) = uint32_t(rng());
        }
        const auto rects = diff.Compare(f.px.data(), f.width, f.height);
        ASSERT_LE(rects.size(), size_t(TFrameDiff::kMaxRects));
        for (const auto& r : rects) {
            ASSERT_GE(r.Left, 0);
            ASSERT_GE(r.Top, 0);
            ASSERT_LE(r.Right, f.width);
            ASSERT_LE(r.Bottom, f.height);
            ASSERT_GT(r.Area(), 0);
        }
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                if (f.At(x, y) != before.At(x, y)) {
                    ASSERT_TRUE(Covers(rects, x, y)) << x << "," << y;
                }
            }
        }
        // An empty result is allowed only when no pixel changed at all.
        if (rects.empty()) {
            ASSERT_EQ(f.px, before.px);
        }
    }
}

TEST(FrameDiffTest, ManyScatteredChangesGoAsOneBox) {
    TFrameDiff diff;
    Frame f(64, 200);
    diff.Compare(f.px.data(), f.width, f.height);
    // Changes at every second row from 10 to 188, with x = y % 50 within 0..49, need more
    // rectangles than allowed. The result is one box over pieces 0..64, the full width, and rows
    // 10..189.
    for (int y = 10; y < 190; y += 2) f.At(y % 50, y) = 1;
    EXPECT_EQ(diff.Compare(f.px.data(), f.width, f.height),
              (std::vector<TPixelRect>{{0, 10, 64, 189}}));
}

TEST(FrameDiffTest, ARepaintedAreaCountsAsShown) {
    TFrameDiff diff;
    Frame f(40, 10);
    diff.Compare(f.px.data(), f.width, f.height);
    f.At(3, 3) = 7;
    f.At(30, 8) = 7;
    // The window showed the top half again from the new frame: only the rest is news.
    diff.Record(f.px.data(), f.width, f.height, {0, 0, 40, 5});
    EXPECT_EQ(diff.Compare(f.px.data(), f.width, f.height),
              (std::vector<TPixelRect>{{16, 8, 32, 9}}));
}

TEST(FrameDiffTest, FingerprintsTellApartFramesThatDifferByOneBit) {
    // Every single-bit flip of sixteen zero pixels must change the fingerprint.
    uint32_t piece[16] = {};
    const uint64_t base = PieceFingerprint(piece, 16);
    for (int i = 0; i < 16; ++i)
        for (int bit = 0; bit < 32; ++bit) {
            piece[i] ^= 1u << bit;
            ASSERT_NE(PieceFingerprint(piece, 16), base) << i << ":" << bit;
            piece[i] ^= 1u << bit;
        }
    // The same pixels in another order, or fewer of them, are another piece.
    uint32_t a[4] = {1, 2, 3, 4}, b[4] = {3, 4, 1, 2};
    EXPECT_NE(PieceFingerprint(a, 4), PieceFingerprint(b, 4));
    EXPECT_NE(PieceFingerprint(piece, 16), PieceFingerprint(piece, 15));
}
