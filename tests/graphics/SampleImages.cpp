// Writes sample pictures of the drawing surface for looking at by eye:
//   VANTOREL_SAMPLES_DIR=/tmp/samples build/tests_graphics --gtest_filter='SampleImages.*'
// Without the variable the test is skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "graphics/Bitmap32.h"
#include "graphics/PngWriter.h"
#include "graphics/Polygon32.h"
#include "graphics/ShapeHelpers.h"

using namespace vantorel;

namespace {

constexpr double kPi = std::numbers::pi;
// Side of one grid cell in pixels; every picture is laid out in cells of this size.
constexpr int kCell = 64;

class SampleImages : public ::testing::Test {
protected:
    // An unset or empty variable skips the test. Otherwise the directory is created together with
    // any missing parents.
    void SetUp() override {
        const char* dir = std::getenv("VANTOREL_SAMPLES_DIR");
        if (!dir || !*dir) GTEST_SKIP() << "VANTOREL_SAMPLES_DIR not set";
        dir_ = dir;
        std::filesystem::create_directories(dir_);
    }

    // Saves the picture and a three times larger copy (nearest) that is easier to inspect.
    void Save(const TBitmap32& s, const std::string& name) {
        // Written as name.png in the directory, followed by the enlarged copy as name_x3.png.
        ASSERT_TRUE(SavePng(s, dir_ + "/" + name + ".png"));
        TBitmap32 big(s.Width() * 3, s.Height() * 3);
        // The enlargement uses the picture's own stretch filter, and every picture passed here
        // keeps the default.
        s.DrawTo(big, big.BoundsRect());
        ASSERT_TRUE(SavePng(big, dir_ + "/" + name + "_x3.png"));
    }

    static TBitmap32 Canvas(int columns, int rows) {
        TBitmap32 s(columns * kCell, rows * kCell);
        // Merge mode is set before drawing, so the grid lines blend onto the dark background.
        s.CombineMode = cmMerge;
        s.Clear(0xFF202830);
        // Faint lines on every inner cell boundary; the outer border gets none.
        for (int c = 1; c < columns; ++c) s.VertLineBlend(c * kCell, 0, s.Height() - 1, 0x40FFFFFF);
        for (int r = 1; r < rows; ++r) s.HorzLineBlend(0, r * kCell, s.Width() - 1, 0x40FFFFFF);
        return s;
    }

    std::string dir_;
};

// Cell rectangle in fixed point, shrunk by the inset on each side. Fractional insets put shape
// edges between pixels.
TFixedRect CellRect(int column, int row, double inset) {
    return {Fixed(column * kCell + inset), Fixed(row * kCell + inset),
            Fixed((column + 1) * kCell - inset), Fixed((row + 1) * kCell - inset)};
}

// The exact middle of the cell, 32 pixels from its top-left corner.
TFixedPoint CellCentre(int column, int row) {
    return FixedPoint(column * kCell + kCell / 2.0, row * kCell + kCell / 2.0);
}

TEST_F(SampleImages, ShapeHelpersByStyleWord) {
    // Columns: style words; rows: rounded rectangle, ellipse, pie, ring, frame rectangle,
    // and the same ellipse half transparent.
    const int styles[] = {0, 1, 2, 3, 4, 5, 6, 7, 15};
    TBitmap32 s = Canvas(9, 6);
    for (int c = 0; c < 9; ++c) {
        int style = styles[c];
        DrawRoundedRect(s, CellRect(c, 0, 8.3), Fixed(12), style, 0xFFFFC040);
        DrawEllipse(s, CellRect(c, 1, 6.5), style, 0xFF60D0FF);
        // The pie starts at 12 o'clock and runs counter-clockwise through 4.4 radians.
        DrawPieSlice(s, CellCentre(c, 2), Fixed(26), Fixed(20), kPi / 2, kPi / 2 + 4.4, style,
                     0xFF80FF80);
        // The ring runs from -π/4 through 1.3π, with outer radius 27 and inner radius 13.5, a hole
        // of half the radius.
        DrawRingSlice(s, CellCentre(c, 3), Fixed(27), Fixed(27), Fixed(13.5), Fixed(13.5), -kPi / 4,
                      1.3 * kPi, style, 0xFFFF6080);
        // Each column moves the left side right by c and the bottom up by c, giving frames of
        // different sizes.
        DrawFrameRect(
            s, TRect{c * kCell + 8 + c, 4 * kCell + 8, (c + 1) * kCell - 8, 5 * kCell - 8 - c},
            0xFFFFFFFF);
        // Half transparent, so any overlap of fill and outline at the rim shows up.
        DrawEllipse(s, CellRect(c, 5, 4.5), style, 0x80FFFFFF);
    }
    Save(s, "shapes");
}

TEST_F(SampleImages, RectangleEllipseAndRoundedOutputs) {
    // As the shape outputs draw them: through a transparent temporary surface.
    TBitmap32 s = Canvas(4, 2);
    // Draws into a transparent 56 x 56 surface in blend and merge mode. That surface is then
    // blended 4 pixels inside the cell, so the grid lines stay visible.
    auto compose = [&](int column, int row, auto draw) {
        TBitmap32 tmp(kCell - 8, kCell - 8);
        tmp.DrawMode = dmBlend;
        tmp.CombineMode = cmMerge;
        draw(tmp, tmp.Width(), tmp.Height());
        tmp.DrawTo(s, column * kCell + 4, row * kCell + 4);
    };
    compose(0, 0, [](TBitmap32& t, int w, int h) {
        // A translucent dark copy shifted 2 pixels under the light shape forms a drop shadow.
        DrawRoundedRect(t, FixedRect(TRect{2, 2, w, h}), 0, 4, 0x80000000);
        DrawRoundedRect(t, FixedRect(TRect{0, 0, w - 2 - 1, h - 2}), 0, 4, 0xFFE0E0E0);
    });
    compose(1, 0, [](TBitmap32& t, int w, int h) {
        // Three nested frames, each one pixel inside the last.
        for (int i = 0; i < 3; ++i) DrawFrameRect(t, TRect{i, i, w - i, h - i}, 0xFFFFFFFF);
    });
    compose(2, 0, [](TBitmap32& t, int w, int h) {
        DrawEllipse(t, FixedRect(TRect{3, 3, w, h}), 5, 0x80000000);
        DrawEllipse(t, FixedRect(TRect{0, 0, w - 3, h - 3}), 5, 0xFF40A0FF);
    });
    compose(3, 0, [](TBitmap32& t, int w, int h) {
        for (int i = 0; i < 3; ++i)
            DrawEllipse(t, FixedRect(TRect{i, i, w - i - 1, h - i - 1}), 3, 0xFFFFFFFF);
    });
    compose(0, 1, [](TBitmap32& t, int w, int h) {
        // A radius of half the height makes the two ends fully round.
        DrawRoundedRect(t, FixedRect(TRect{0, 0, w, h / 2}), Fixed(0.5 * (h / 2)), 5, 0xFFFFA020);
    });
    compose(1, 1, [](TBitmap32& t, int w, int h) {
        DrawRoundedRect(t, FixedRect(TRect{0, 0, w - 1, h - 1}), Fixed(0.25 * (h - 1)), 3,
                        0xFFFFFFFF);
    });
    // Pie meter: background slice, peak, value.
    compose(2, 1, [](TBitmap32& t, int w, int h) {
        TFixedPoint c = FixedPoint(w / 2, h / 2.0);
        // A full turn for the background, then 80 % and 40 % of a turn from 12 o'clock drawn over
        // it, the smallest last.
        DrawPieSlice(t, c, Fixed(w / 2.0), Fixed(h / 2.0), kPi / 2, kPi / 2 + 2 * kPi, 5,
                     0x55000000);
        DrawPieSlice(t, c, Fixed(w / 2.0), Fixed(h / 2.0), kPi / 2, kPi / 2 + 0.8 * 2 * kPi, 5,
                     0xFFFF4040);
        DrawPieSlice(t, c, Fixed(w / 2.0), Fixed(h / 2.0), kPi / 2, kPi / 2 + 0.4 * 2 * kPi, 5,
                     0xFF00FF00);
    });
    compose(3, 1, [](TBitmap32& t, int w, int h) {
        TFixedPoint c = FixedPoint(w / 2, h / 2.0);
        // The end angle is below the start, so the ring runs clockwise through 70 % of a turn,
        // with a hole of half the radius.
        DrawRingSlice(t, c, Fixed(w / 2.0), Fixed(h / 2.0), Fixed(w / 4.0), Fixed(h / 4.0), kPi / 2,
                      kPi / 2 - 0.7 * 2 * kPi, 5, 0xFF00FF00);
    });
    Save(s, "outputs");
}

TEST_F(SampleImages, Lines) {
    TBitmap32 s = Canvas(4, 2);
    // 24 spokes 15 degrees apart with radius 28. Negating y makes the angles turn
    // counter-clockwise on screen.
    for (int i = 0; i < 24; ++i) {
        double a = i * 2 * kPi / 24;
        int cx = kCell / 2, cy = kCell / 2;
        int x = cx + int(std::lround(28 * std::cos(a))),
            y = cy - int(std::lround(28 * std::sin(a)));
        // The first column is opaque, the second blends at half alpha, and the third is smooth
        // with unrounded float ends.
        s.LineOpaque(cx, cy, x, y, 0xFFFFFFFF);
        s.LineBlend(kCell + cx, cy, kCell + x, y, 0x80FFFFFF);
        s.LineSmooth(float(2 * kCell + cx), float(cy), float(2 * kCell + cx + 28.3 * std::cos(a)),
                     float(cy - 28.3 * std::sin(a)), 0xFFFFFFFF);
    }
    for (int i = 0; i < 8; ++i) {
        // Start heights step by 7.425 pixels, so each line begins at a different subpixel offset.
        // Every line drops 2.6 pixels across the cell.
        float y = 4.5f + i * 7.3f + i * 0.125f;
        s.LineSmooth(3 * kCell + 2.0f, y, 4 * kCell - 2.0f, y + 2.6f, 0xFF80FF80);
    }
    s.HorzLineBlend(6, kCell + 6, kCell - 7, 0xFFFF8080);
    s.VertLineBlend(6, kCell + 8, 2 * kCell - 7, 0xFFFF8080);
    // Two half-transparent rectangles overlap to show blending.
    s.FillRectBlend(kCell + 6, kCell + 6, kCell + 40, kCell + 40, 0x80FF0000);
    s.FillRectBlend(TRect{kCell + 24, kCell + 24, 2 * kCell - 6, 2 * kCell - 6}, 0x800000FF);
    s.FillRectBlend(2 * kCell + 8, kCell + 8, 3 * kCell - 8, 2 * kCell - 8, 0xFF606060);
    // RaiseRect with +50 on the grey block and -50 on a rectangle inside it, showing both signs
    // side by side.
    s.RaiseRect(2 * kCell + 8, kCell + 8, 3 * kCell - 8, 2 * kCell - 8, 50);
    s.RaiseRect(2 * kCell + 20, kCell + 20, 3 * kCell - 20, 2 * kCell - 20, -50);
    TPolygon32 thick;
    thick.Add(FixedPoint(3 * kCell + 10, kCell + 50));
    thick.Add(FixedPoint(4 * kCell - 10, kCell + 14));
    thick.FillMode = pfWinding;
    thick.Antialiased = true;
    // Growing two points by 2.5 makes a thick line. Its outline is stroked first, then the fill is
    // drawn over it.
    TPolygon32 outline = thick.Grow(Fixed(2.5), 0.5f);
    outline.DrawEdge(s, 0xFFFFFFFF);
    outline.DrawFill(s, 0xFFFFFFFF);
    Save(s, "lines");
}

TEST_F(SampleImages, Polygons) {
    TBitmap32 s = Canvas(4, 2);
    TArrayOfFixedPoint star;
    for (int i = 0; i < 5; ++i) {
        double a = -kPi / 2 + i * 4 * kPi / 5;
        star.push_back(FixedPoint(kCell / 2 + 28 * std::cos(a), kCell / 2 + 28 * std::sin(a)));
    }
    // Four columns: aliased then smooth, each with the even-odd and then the non-zero rule.
    // IntToFixed shifts every copy by one cell.
    int column = 0;
    for (bool smooth : {false, true})
        for (TPolyFillMode mode : {pfAlternate, pfWinding}) {
            TPolygon32 p;
            for (auto q : star) p.Add({q.X + IntToFixed(column * kCell), q.Y});
            p.Antialiased = smooth;
            p.FillMode = mode;
            p.DrawFill(s, 0xFFFFD060);
            ++column;
        }
    for (int i = 0; i < 3; ++i) {
        // Sharpness 0, 0.5 and 0.99 across three cells. Each grown triangle is drawn first, with
        // the original triangle in white on top.
        float sharpness = i == 0 ? 0.0f : (i == 1 ? 0.5f : 0.99f);
        TPolygon32 tri;
        double ox = i * kCell, oy = kCell;
        for (auto q : {FixedPoint(ox + 20, oy + 14), FixedPoint(ox + 46, oy + 30),
                       FixedPoint(ox + 18, oy + 50)})
            tri.Add(q);
        tri.Antialiased = true;
        tri.Grow(Fixed(5), sharpness).DrawFill(s, 0xFF4080FF);
        tri.DrawFill(s, 0xFFFFFFFF);
    }
    TPolygon32 bend;
    bend.Closed = false;
    bend.Antialiased = true;
    bend.FillMode = pfWinding;
    for (auto q : {FixedPoint(3 * kCell + 8, kCell + 10), FixedPoint(3 * kCell + 50, kCell + 20),
                   FixedPoint(3 * kCell + 14, kCell + 54)})
        bend.Add(q);
    // The open bend is grown by 3, and its centre line is stroked in black on top.
    bend.Grow(Fixed(3), 0.5f).DrawFill(s, 0xFF80FF80);
    bend.DrawEdge(s, 0xFF000000);
    Save(s, "polygons");
}

TEST_F(SampleImages, StretchFilters) {
    // A small picture with hard edges, a soft blob and transparency, enlarged and reduced.
    TBitmap32 small(16, 12);
    small.CombineMode = cmMerge;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            small.SetPixel(x, y, (x / 2 + y / 2) % 2 ? 0xFFFFFFFF : 0xFF000000);
    small.FillRectBlend(0, 0, 5, 4, 0xFFFF0000);
    small.FillRectBlend(11, 8, 16, 12, 0x00000000);
    // Sets the 5 x 4 corner to fully transparent pixel by pixel.
    for (int y = 8; y < 12; ++y)
        for (int x = 11; x < 16; ++x) small.SetPixel(x, y, 0x00000000);
    DrawEllipse(small, FixedRect(TRect{8, 1, 15, 7}), 5, 0xFF00C000);

    TBitmap32 large(192, 144);
    large.CombineMode = cmMerge;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 192; ++x) large.SetPixel(x, y, ((x ^ y) & 4) ? 0xFFFFFFFF : 0xFF000000);
    DrawEllipse(large, FixedRect(TRect{20, 20, 172, 124}), 5, 0xFFFF4000);

    TBitmap32 s(7 * 100, 100 + 60);
    s.CombineMode = cmMerge;
    s.Clear(0xFF406080);
    // Seven columns, one per filter value 0 to 6. The small image is enlarged six times to 96 x
    // 72, and the large one is reduced to a quarter, 48 x 36.
    for (int f = 0; f < 7; ++f) {
        small.StretchFilter = TStretchFilter(f);
        // Blend mode lets the transparent corner show the background through.
        small.DrawMode = dmBlend;
        small.CombineMode = cmMerge;
        small.DrawTo(s, TRect{f * 100 + 2, 2, f * 100 + 98, 74});
        large.StretchFilter = TStretchFilter(f);
        large.DrawTo(s, TRect{f * 100 + 2, 80, f * 100 + 50, 116});
    }
    Save(s, "filters");
}

} // namespace
