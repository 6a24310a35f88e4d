// Every way of drawing reports where it drew: a pixel that changed outside the damage would
// stay stale on the screen.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/Bitmap32.h"
#include "graphics/PathDrawing.h"
#include "graphics/ShapeHelpers.h"

using namespace vantorel;

namespace {

// The surface is wide enough to hold more than one piece per row, and several 64-bit words of
// damage only if kDamagePiece is small.
constexpr int kW = 150, kH = 40;

// Converts a box given in doubles to fixed-point edges for the shape helpers.
TFixedRect Box(double l, double t, double r, double b) {
    return {Fixed(float(l)), Fixed(float(t)), Fixed(float(r)), Fixed(float(b))};
}

// A row holds one bit for each kDamagePiece-wide piece, stored in `words` 64-bit words; piece p of
// row y is bit p & 63 of word y * words + p / 64.
bool Damaged(const TBitmap32::TDamageBits& bits, int words, int x, int y) {
    const int p = x / TBitmap32::kDamagePiece;
    return (bits[size_t(y) * size_t(words) + size_t(p >> 6)] >> (p & 63)) & 1;
}

// Counts the damaged pieces over all rows, which sets the upper bound for each case.
int Pieces(const TBitmap32::TDamageBits& bits) {
    int n = 0;
    for (uint64_t w : bits) n += __builtin_popcountll(w);
    return n;
}

// One drawing operation to try, with a limit on how much damage it may report.
struct Case {
    const char* name;
    std::function<void(TBitmap32&)> draw;
    int maxPieces; // at most this much damage, so that a small drawing stays small
};

} // namespace

TEST(Bitmap32Damage, EveryChangedPixelIsInTheDamage) {
    TBitmap32 sprite(30, 20);
    sprite.Clear(0x80FF8000);
    // Cases reach past the edges, stay inside, and run in both directions, covering lines, runs,
    // rectangles, shapes, text and pictures; the picture cases capture `sprite` by reference, and
    // "stretched picture" sets its filter back afterwards.
    const Case cases[] = {
        {"pixel", [](TBitmap32& s) { s.SetPixel(40, 5, 0xFF0000FF); }, 1},
        {"blended pixel", [](TBitmap32& s) { s.BlendPixel(149, 39, 0x800000FF); }, 1},
        {"pixel outside", [](TBitmap32& s) { s.SetPixel(-1, 5, 0xFF0000FF); }, 0},
        {"horizontal line", [](TBitmap32& s) { s.LineBlend(20, 3, 70, 3, 0xFF00FF00); }, 4},
        {"vertical line", [](TBitmap32& s) { s.LineOpaque(33, -5, 33, 50, 0xFF00FF00); }, 40},
        {"slanted line", [](TBitmap32& s) { s.LineBlend(-10, -3, 160, 45, 0xC000FF00); }, 400},
        {"slanted line inside", [](TBitmap32& s) { s.LineOpaque(140, 37, 3, 2, 0xC000FF00); }, 400},
        {"vertical line inside", [](TBitmap32& s) { s.LineBlend(70, 30, 70, 1, 0xC000FF00); }, 30},
        {"smooth line", [](TBitmap32& s) { s.LineSmooth(5.5f, 2.2f, 120.7f, 33.1f, 0xFFFFFFFF); },
         400},
        {"horizontal run", [](TBitmap32& s) { s.HorzLineBlend(-5, 10, 200, 0x80FFFFFF); }, 10},
        {"vertical run", [](TBitmap32& s) { s.VertLineBlend(100, -2, 100, 0x80FFFFFF); }, 40},
        {"filled rectangle", [](TBitmap32& s) { s.FillRectBlend(17, 4, 31, 9, 0x80FFFFFF); }, 10},
        {"raised rectangle", [](TBitmap32& s) { s.RaiseRect(60, 5, 90, 30, 40); }, 100},
        {"ellipse", [](TBitmap32& s) { DrawEllipse(s, Box(50.3, 3.7, 97.2, 36.4), 1, 0xC0FF0000); },
         200},
        {"rounded rectangle",
         [](TBitmap32& s) { DrawRoundedRect(s, Box(2, 2, 148, 38), Fixed(6.0f), 1, 0xC0FF0000); },
         400},
        {"ring", [](TBitmap32& s) { DrawEllipse(s, Box(-20, -20, 60, 60), 4, 0xC0FF0000); }, 400},
        {"text",
         [](TBitmap32& s) {
             TFontSpec font;
             font.Name = "DejaVu Sans";
             font.Size = 12;
             font.Color = clWhite32;
             s.SetFont(font);
             s.TabbedTextOut(-3, 10, "Damage\tgj", 20);
         },
         400},
        {"picture", [&](TBitmap32& s) { sprite.DrawTo(s, 70, 15); }, 60},
        {"picture cut by the edges", [&](TBitmap32& s) { sprite.DrawTo(s, -12, 28); }, 30},
        {"stretched picture",
         [&](TBitmap32& s) {
             sprite.StretchFilter = sfLinear;
             sprite.DrawTo(s, TRect{10, 3, 97, 31});
             sprite.StretchFilter = sfNearest;
         },
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 s(kW, kH);
        s.CombineMode = cmMerge;
        // A varied, non-zero background makes a change visible wherever a drawing writes a colour
        // different from the one already there.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s.SetPixel(x, y, 0x40000000u | TColor32(x * 7 + y * 131));
        // Tracking is turned on, and the damage from the background fill is taken away first, so
        // only the case's drawing counts.
        s.TrackDamage(true);
        TBitmap32::TDamageBits bits;
        s.TakeDamage(bits);
        // A copy taken before drawing is compared pixel by pixel afterwards; every changed pixel
        // has to lie in a damaged piece.
        const TBitmap32 before = s;
        c.draw(s);
        s.TakeDamage(bits);
        // Taken damage always spans the whole surface, DamageWords() words for each of the kH
        // rows.
        ASSERT_EQ(bits.size(), size_t(s.DamageWords()) * kH);
        int changed = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (s.Pixel(x, y) == before.Pixel(x, y)) continue;
                ++changed;
                ASSERT_TRUE(Damaged(bits, s.DamageWords(), x, y)) << x << "," << y;
            }
        EXPECT_LE(Pieces(bits), c.maxPieces);
        // Only "pixel outside" has a limit of 0, and it is the one case that is allowed to change
        // nothing.
        if (c.maxPieces > 0) {
            EXPECT_GT(changed, 0);
        }
    }
}

TEST(Bitmap32Damage, SizeClearAndWholeAccessDamageEverything) {
    TBitmap32 s(40, 3);
    // Turning tracking on marks the whole surface as damaged: three pieces in each of the three
    // rows here.
    s.TrackDamage(true);
    TBitmap32::TDamageBits bits;
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 3 * 3);
    // Taking the damage clears it, so a second take with nothing drawn finds no damage.
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 0);
    s.Clear(0);
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 9);
    // Bits() gives access to the whole pixel buffer, so it counts as damage to everything.
    s.Bits();
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 9);
    // After resizing to 17x2 the whole new surface is damaged: two pieces in each of two rows.
    s.SetSize(17, 2);
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 4);
    // Damage of another size, given back, damages all.
    s.AddDamage(TBitmap32::TDamageBits(1, 1));
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 4);
    // Without tracking there is no damage to read, and taking it gives all.
    s.TrackDamage(false);
    EXPECT_EQ(s.Damage(), nullptr);
    s.TakeDamage(bits);
    EXPECT_EQ(Pieces(bits), 4);
}
