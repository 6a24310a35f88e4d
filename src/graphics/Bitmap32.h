#pragma once
// The 32-bit ARGB drawing surface every output draws into.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Color32.h"
#include "graphics/Fixed.h"
#include "graphics/Font.h"

namespace vantorel {

enum TDrawMode { dmOpaque = 0, dmBlend = 1 };
enum TCombineMode { cmBlend = 0, cmMerge = 1 };
enum TStretchFilter {
    sfNearest = 0,
    sfDraft = 1,
    sfLinear = 2,
    sfCosine = 3,
    sfSpline = 4,
    sfLanczos = 5,
    sfMitchell = 6
};

struct TSize32 {
    int cx = 0;
    int cy = 0;
};

// Every operation is clipped to the surface; none allocates per pixel or throws.
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    TRect BoundsRect() const { return {0, 0, width_, height_}; }
    // Drawing is clipped to the whole surface.
    TRect ClipRect() const { return BoundsRect(); }

    // New pixels are transparent black; the same size changes nothing. A side beyond 32767
    // or more than 2^27 pixels leaves the surface empty instead of risking the allocation.
    void SetSize(int width, int height);
    void Clear(TColor32 color);
    TColor32* PixelPtr(int x, int y) { return bits_.data() + size_t(y) * width_ + x; }
    const TColor32* PixelPtr(int x, int y) const { return bits_.data() + size_t(y) * width_ + x; }
    TColor32* ScanLine(int y) { return PixelPtr(0, y); }
    const TColor32* ScanLine(int y) const { return PixelPtr(0, y); }
    TColor32* Bits() { return bits_.data(); }
    const TColor32* Bits() const { return bits_.data(); }
    void Changed() {}

    // Checked pixel access: reads outside give 0, writes outside do nothing. BlendPixel
    // combines through this surface's CombineMode.
    TColor32 Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor32 color);
    void BlendPixel(int x, int y, TColor32 color);

    TDrawMode DrawMode = dmOpaque;
    TCombineMode CombineMode = cmBlend;
    int MasterAlpha = 255;
    TStretchFilter StretchFilter = sfNearest;

    // Composes this surface onto `dst` with this surface's DrawMode, CombineMode,
    // MasterAlpha and (when sizes differ) StretchFilter.
    void DrawTo(TBitmap32& dst) const;
    void DrawTo(TBitmap32& dst, int x, int y) const;
    void DrawTo(TBitmap32& dst, const TRect& destRect) const;
    void DrawTo(TBitmap32& dst, const TRect& destRect, const TRect& srcRect) const;

    // Bresenham from (x1, y1) towards (x2, y2), the end pixel excluded.
    void LineOpaque(int x1, int y1, int x2, int y2, TColor32 color);
    void LineBlend(int x1, int y1, int x2, int y2, TColor32 color);
    // Antialiased between sub-pixel end points, the end point excluded; pixel (x, y) sits at
    // the coordinate (x, y).
    void LineSmooth(float x1, float y1, float x2, float y2, TColor32 color);
    // Both ends inclusive.
    void HorzLineBlend(int x1, int y, int x2, TColor32 color);
    void VertLineBlend(int x, int y1, int y2, TColor32 color);
    // Right and bottom edges excluded.
    void FillRectBlend(int x1, int y1, int x2, int y2, TColor32 color);
    void FillRectBlend(const TRect& rect, TColor32 color);
    void RaiseRect(int x1, int y1, int x2, int y2, int contrast);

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
    // The same with the tab stops counted from tabOrigin instead of x.
    void TabbedTextOut(int x, int y, const std::string& text, int tabStop, int tabOrigin);

private:
    // A blended run of one row, already clipped.
    void BlendSpan(int x1, int x2, int y, TColor32 color);
    void BresenhamLine(int x1, int y1, int x2, int y2, TColor32 color, bool blend);

    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> bits_;
};

// Premultiplies every pixel: channel x alpha x 257 shr 16, alpha unchanged.
void PremultiplyAlpha(TBitmap32& surface);

} // namespace vantorel
