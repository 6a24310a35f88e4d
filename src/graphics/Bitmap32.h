#pragma once
// The 32-bit ARGB drawing surface every output draws into.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Color32.h"
#include "graphics/Font.h"

namespace vantorel {

enum TDrawMode { dmOpaque = 0, dmBlend = 1 };
enum TCombineMode { cmBlend = 0, cmMerge = 1 };
enum TStretchFilter {
    sfNearest = 0, sfDraft = 1, sfLinear = 2, sfCosine = 3, sfSpline = 4, sfLanczos = 5,
    sfMitchell = 6
};

struct TSize32 {
    int cx = 0;
    int cy = 0;
};

class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    // New pixels are transparent black; the same size changes nothing.
    void SetSize(int width, int height);
    void Clear(TColor32 color);
    TColor32* PixelPtr(int x, int y) { return bits_.data() + size_t(y) * width_ + x; }
    const TColor32* PixelPtr(int x, int y) const { return bits_.data() + size_t(y) * width_ + x; }
    TColor32* ScanLine(int y) { return PixelPtr(0, y); }
    const TColor32* ScanLine(int y) const { return PixelPtr(0, y); }
    TColor32* Bits() { return bits_.data(); }
    const TColor32* Bits() const { return bits_.data(); }
    void Changed() {}

    TDrawMode DrawMode = dmOpaque;
    TCombineMode CombineMode = cmBlend;
    int MasterAlpha = 255;
    TStretchFilter StretchFilter = sfNearest;

    // Text in the surface's font (FreeType + fontconfig; see Font.h).
    TFontSpec Font;
    void SetFont(const TFontSpec& font) { Font = font; }
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    TSize32 TabbedTextExtent(const std::string& text, int tabStop) const;
    // Draws `text` at (x, y) (top-left of the first line's cell) as white-on-black coverage:
    // each touched pixel's low byte (blue) holds the glyph coverage 0..255, red and green equal
    // it, alpha is left undefined. Tabs expand to multiples of tabStop pixels from x.
    void TabbedTextOut(int x, int y, const std::string& text, int tabStop);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> bits_;
};

}  // namespace vantorel
