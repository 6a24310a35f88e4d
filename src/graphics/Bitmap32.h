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
    // Larger surfaces are refused (left empty) rather than risking a failed allocation; the
    // side limit also keeps every pixel coordinate inside the 16.16 range.
    static constexpr int kMaxSide = 32767;
    static constexpr int64_t kMaxPixels = int64_t(1) << 27;
    static bool SizeAllowed(int width, int height) {
        return width <= kMaxSide && height <= kMaxSide && int64_t(width) * height <= kMaxPixels;
    }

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
    // Writable access counts as a write for the damage: PixelPtr(x, y) from x to the end of
    // the row, PixelPtr(x, y, count) the `count` pixels from x, ScanLine the row, Bits all.
    TColor32* PixelPtr(int x, int y) {
        if (tracking_) Damage(x, y, width_ - x);
        return bits_.data() + size_t(y) * width_ + x;
    }
    TColor32* PixelPtr(int x, int y, int count) {
        if (tracking_) Damage(x, y, count);
        return bits_.data() + size_t(y) * width_ + x;
    }
    const TColor32* PixelPtr(int x, int y) const { return bits_.data() + size_t(y) * width_ + x; }
    TColor32* ScanLine(int y) { return PixelPtr(0, y); }
    const TColor32* ScanLine(int y) const { return PixelPtr(0, y); }
    TColor32* Bits() {
        if (tracking_) DamageAll();
        return bits_.data();
    }
    const TColor32* Bits() const { return bits_.data(); }

    // Damage: where the pixels may have changed since it was last taken, in pieces of
    // kDamagePiece pixels of a row: bit p of a row's words stands for pixels [16p, 16p + 16).
    // Off until TrackDamage(true); a new size or a Clear damages everything.
    static constexpr int kDamagePiece = 16;
    using TDamageBits = std::vector<uint64_t>;
    void TrackDamage(bool on);
    bool TracksDamage() const { return tracking_; }
    // 64-bit words a row, Height() rows; nullptr when not tracking.
    int DamageWords() const { return damageWords_; }
    const TDamageBits* Damage() const { return tracking_ ? &damage_ : nullptr; }
    // Swaps the damage into `out` and starts afresh with none (all of it when not tracking).
    void TakeDamage(TDamageBits& out);
    // Adds `bits` (as Damage() gives them) to the damage; bits of another size damage all.
    void AddDamage(const TDamageBits& bits);
    void DamageAll();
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

    void Damage(int x, int y, int count) {
        if (y < 0 || y >= height_) return;
        const int left = x < 0 ? 0 : x;
        const int64_t end = int64_t(x) + count;
        const int right = end > width_ ? width_ : int(end);
        if (left >= right) return;
        uint64_t* row = damage_.data() + size_t(y) * size_t(damageWords_);
        const int first = left / kDamagePiece, last = (right - 1) / kDamagePiece;
        if (first >> 6 == last >> 6) {
            row[first >> 6] |=
                (~uint64_t(0) >> (63 - (last & 63))) & (~uint64_t(0) << (first & 63));
            return;
        }
        for (int p = first; p <= last; ++p) row[p >> 6] |= uint64_t(1) << (p & 63);
    }
    void DamagePixel(int x, int y) { // on the surface
        const int piece = x / kDamagePiece;
        uint64_t& word = damage_[size_t(y) * size_t(damageWords_) + size_t(piece >> 6)];
        word |= uint64_t(1) << (piece & 63);
    }
    // Pixels (x, y1) to (x, y2), all on the surface: one bit a row, without the clipping.
    void DamageColumn(int x, int y1, int y2) {
        const int piece = x / kDamagePiece;
        const uint64_t bit = uint64_t(1) << (piece & 63);
        uint64_t* word = damage_.data() + size_t(y1) * size_t(damageWords_) + size_t(piece >> 6);
        for (int y = y1; y <= y2; ++y, word += damageWords_) *word |= bit;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> bits_;
    bool tracking_ = false;
    int damageWords_ = 0;
    TDamageBits damage_;
};

// Premultiplies every pixel: channel x alpha x 257 shr 16, alpha unchanged.
void PremultiplyAlpha(TBitmap32& surface);

} // namespace vantorel
