#pragma once
// Text measuring and drawing in the manner of tabbed platform text output: one line, tabs
// expanding to the next multiple of the tab stop (8 average character widths when the stop is
// 0 or less), every piece between tabs shaped on its own. Control characters, carriage returns
// and line feeds included, take no room and draw nothing: callers split lines themselves.
#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/Bitmap32.h"
#include "graphics/Font.h"

namespace vantorel {

// One byte of coverage a pixel: a line of text in one colour needs no more, and a quarter of
// the memory of the same line in colour stays out of the way of everything a refresh touches.
struct TCoverageMask {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bits;  // Width × Height, rows Width apart
    void SetSize(int width, int height);  // cleared
    bool Empty() const { return Width <= 0 || Height <= 0; }
    // Merges `color` into `dst` with each pixel's alpha scaled by its coverage: the top `rows`
    // rows, the mask's top-left at (x, y), clipped to `dst`.
    void DrawTo(TBitmap32& dst, int x, int y, int rows, TColor32 color) const;
};

class TTextRenderer {
public:
    // Cell height of the font: ascent plus descent.
    static int Height(const TFontSpec& font);
    static int Width(const TFontSpec& font, std::string_view text);
    // {0, 0} for an empty text.
    static TSize32 TabbedExtent(const TFontSpec& font, std::string_view text, int tabStop);
    // Draws white coverage over the pixels' red, green and blue (alpha untouched), with
    // (x, y) the top-left of the line's cell and tab stops counted from tabOrigin; clipped to
    // the surface.
    static void TabbedTextOut(TBitmap32& surface, const TFontSpec& font, int x, int y,
                              std::string_view text, int tabStop, int tabOrigin);
    // The same coverage, added to a mask instead.
    static void TabbedTextOut(TCoverageMask& mask, const TFontSpec& font, int x, int y,
                              std::string_view text, int tabStop, int tabOrigin);
    // Pieces between tabs shaped so far rather than taken from the font's cache (for tests).
    static uint64_t PiecesShaped();
};

// Widths of many parts of one line in time linear in the line: the line is shaped once, and a
// part is measured as TabbedExtent measures a line (pieces between tabs rounded on their own,
// tabs from the part's start). Parts cut where no glyph joins across the cut measure as
// TabbedExtent would measure them alone.
class TLineMeasure {
public:
    TLineMeasure(const TFontSpec& font, std::string_view text, int tabStop);
    // Starts a part at byte `from`; it is empty.
    void Start(size_t from);
    // Extends the part to end at byte `to` (not before its current end); returns its width.
    int ExtendTo(size_t to);
    // ExtendTo, stopping as soon as the width passes `limit`: false then (the part ends where
    // it passed), true when the part reached `to` within it.
    bool ExtendWithin(size_t to, int limit);
    int Width() const;
    size_t End() const { return end_; }

private:
    std::string_view text_;
    std::vector<int32_t> advances_; // 26.6, at each cluster's first byte
    int tab_ = 1;
    size_t end_ = 0;
    int64_t done_ = 0;  // whole pixels up to the last tab of the part
    int64_t piece_ = 0; // 26.6 since then
};

} // namespace vantorel
