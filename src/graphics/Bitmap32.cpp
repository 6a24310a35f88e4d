/*
 * Sizes the surface, keeps its damage bitmap and draws checked pixels, compositions, lines and
 * rectangles into it. When tracking is on, each write marks damage before it touches bits_, either
 * through the counted PixelPtr or by DamagePixel or DamageColumn followed by direct writes.
 * Blended writes go through CombineReg or BlendRun with the surface's CombineMode, and composition
 * is handed to TransferBitmap. The damage holds DamageWords() words for each of Height() rows, so
 * any change of size rebuilds it with DamageAll.
 */
#include "graphics/Bitmap32.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/Blend.h"
#include "graphics/PathDrawing.h"
#include "graphics/Resampler.h"

namespace vantorel {

namespace {

using Int128 = __int128;

// Ceiling for positive b: C++ division truncates toward zero, which is already the ceiling when
// the quotient is negative, so only an inexact positive quotient is raised; CeilDiv(7, 2) is 4 and
// CeilDiv(-7, 2) stays -3.
Int128 CeilDiv(Int128 a, Int128 b) { // b > 0
    Int128 q = a / b;
    if (q * b != a && a > 0) ++q;
    return q;
}

} // namespace

// Negative sides become 0, and a refused size or a failed allocation leaves 0 x 0 with no
// exception escaping. Any real change zeroes every pixel, while an unchanged size keeps both the
// pixels and the damage.
void TBitmap32::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == width_ && height == height_) return;
    if (!SizeAllowed(width, height)) width = height = 0;
    try {
        bits_.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        bits_.clear();
        width = height = 0;
    }
    width_ = width;
    height_ = height;
    if (tracking_) DamageAll();
}

void TBitmap32::TrackDamage(bool on) {
    tracking_ = on;
    if (on)
        DamageAll();
    else {
        damage_ = {};
        damageWords_ = 0;
    }
}

void TBitmap32::DamageAll() {
    // Pieces round up, then words round up: a 100-pixel row has 7 pieces in one word (bits 0..6),
    // and a 2000-pixel row has 125 pieces in two words.
    const int pieces = (width_ + kDamagePiece - 1) / kDamagePiece;
    damageWords_ = (pieces + 63) / 64;
    damage_.assign(size_t(damageWords_) * size_t(height_), 0);
    for (int y = 0; y < height_; ++y) {
        uint64_t* row = damage_.data() + size_t(y) * size_t(damageWords_);
        for (int p = 0; p < pieces; ++p) row[p >> 6] |= uint64_t(1) << (p & 63);
    }
}

void TBitmap32::TakeDamage(TDamageBits& out) {
    // When not tracking, the caller still gets full damage for the current size, and nothing is
    // kept afterwards.
    if (!tracking_) {
        DamageAll();
        out.swap(damage_);
        damage_ = {};
        return;
    }
    // The old buffer of `out` becomes the new damage, so alternating calls keep reusing the same
    // two allocations.
    out.swap(damage_);
    // No allocation once both have the size.
    if (damage_.size() == out.size())
        std::fill(damage_.begin(), damage_.end(), 0);
    else
        damage_.assign(out.size(), 0);
}

void TBitmap32::AddDamage(const TDamageBits& bits) {
    if (!tracking_) return;
    // Bits laid out for another size can't be mapped row by row, so everything is damaged to err
    // on the wide side.
    if (bits.size() != damage_.size()) {
        DamageAll();
        return;
    }
    for (size_t i = 0; i < bits.size(); ++i) damage_[i] |= bits[i];
}

void TBitmap32::Clear(TColor32 color) {
    if (tracking_) DamageAll();
    // Clearing to transparent black is what most layers do every refresh.
    if (color == 0) {
        if (!bits_.empty()) std::memset(bits_.data(), 0, bits_.size() * sizeof(TColor32));
        return;
    }
    std::fill(bits_.begin(), bits_.end(), color);
}

TColor32 TBitmap32::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return *PixelPtr(x, y);
}

void TBitmap32::SetPixel(int x, int y, TColor32 color) {
    // The counted PixelPtr damages only this pixel's piece, not the rest of the row.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    *PixelPtr(x, y, 1) = color;
}

void TBitmap32::BlendPixel(int x, int y, TColor32 color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    TColor32* p = PixelPtr(x, y, 1);
    *p = CombineReg(color, *p, CombineMode);
}

// ---- composition ----

void TBitmap32::DrawTo(TBitmap32& dst) const {
    DrawTo(dst, 0, 0);
}

void TBitmap32::DrawTo(TBitmap32& dst, int x, int y) const {
    // The far edges are summed in 64 bits; a placement reaching past INT32_MAX draws nothing
    // rather than overflowing TRect's ints.
    int64_t right = int64_t(x) + width_, bottom = int64_t(y) + height_;
    if (right > INT32_MAX || bottom > INT32_MAX) return;
    DrawTo(dst, TRect{x, y, int(right), int(bottom)}, BoundsRect());
}

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& destRect) const {
    DrawTo(dst, destRect, BoundsRect());
}

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& destRect, const TRect& srcRect) const {
    if (Empty() || dst.Empty()) return;
    if (&dst != this) {
        TransferBitmap(dst, destRect, *this, srcRect);
        return;
    }
    // Reading and writing the same pixels: compose from a snapshot.
    try {
        TBitmap32 copy(*this);
        TransferBitmap(dst, destRect, copy, srcRect);
    } catch (const std::bad_alloc&) {
    }
}

// ---- lines and rectangles ----

void TBitmap32::BlendSpan(int x1, int x2, int y, TColor32 color) {
    BlendRun(PixelPtr(x1, y, x2 - x1 + 1), x2 - x1 + 1, color, CombineMode);
}

void TBitmap32::BresenhamLine(int x1, int y1, int x2, int y2, TColor32 color, bool blend) {
    if (Empty()) return;
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
        // A plain run; the end pixel is (x2, y2).
        if (y1 < 0 || y1 >= height_) return;
        // For dx > 0 the run is x1..x2-1, for dx < 0 it is x2+1..x1, then it is clipped: from (2,
        // y) to (-3, y) gives -2..2, which clips to 0..2.
        int64_t lo = std::max<int64_t>(dx > 0 ? x1 : int64_t(x2) + 1, 0);
        int64_t hi = std::min<int64_t>(dx > 0 ? int64_t(x2) - 1 : x1, width_ - 1);
        if (hi < lo) return;
        TColor32* p = PixelPtr(int(lo), y1, int(hi - lo + 1));
        if (blend)
            BlendRun(p, int(hi - lo + 1), color, CombineMode);
        else
            std::fill_n(p, hi - lo + 1, color);
        return;
    }
    if (dx == 0) {
        if (x1 < 0 || x1 >= width_) return;
        int64_t lo = std::max<int64_t>(dy > 0 ? y1 : int64_t(y2) + 1, 0);
        int64_t hi = std::min<int64_t>(dy > 0 ? int64_t(y2) - 1 : y1, height_ - 1);
        if (hi < lo) return;
        // The column is damaged once here because the loop below writes bits_ directly.
        if (tracking_) DamageColumn(x1, int(lo), int(hi));
        TColor32* p = bits_.data() + size_t(lo) * width_ + x1;
        for (int64_t y = lo; y <= hi; ++y, p += width_)
            *p = blend ? CombineReg(color, *p, CombineMode) : color;
        return;
    }
    // Step along the major axis; the minor coordinate is round(i * minor / major), computed
    // once for the first visible step and then incrementally.
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    int64_t majorSize = xMajor ? width_ : height_, minorSize = xMajor ? height_ : width_;
    int sMajor = major < 0 ? -1 : 1, sMinor = minor < 0 ? -1 : 1;
    Int128 aMajor = major < 0 ? -major : major, aMinor = minor < 0 ? -minor : minor;

    // Steps i0..i1 are drawn; q and r are the minor step and its remainder at i0. A line
    // between two pixels of the surface stays on it: every step, no clipping to work out.
    const bool inside = x1 >= 0 && y1 >= 0 && x2 >= 0 && y2 >= 0 && x1 < width_ && x2 < width_ &&
                        y1 < height_ && y2 < height_;
    // Unclipped, steps 0..aMajor-1 are drawn, and q(0) is 0 with remainder aMajor. From (0, 0) to
    // (4, 1): aMajor is 4 and aMinor is 1, so q(i) = floor((2i + 4) / 8) gives 0, 0, 1, 1 and the
    // pixels are (0,0), (1,0), (2,1), (3,1).
    Int128 i0 = 0, i1 = aMajor - 1;
    int64_t q = 0, r = int64_t(aMajor);
    if (!inside) {
        // Steps whose major coordinate lies on the surface.
        auto clipAxis = [](Int128 start, int s, Int128 size, Int128& lo, Int128& hi) {
            // start + s * k in [0, size - 1]
            Int128 a = s > 0 ? -start : start - (size - 1);
            // For s > 0, start + k is on the surface for k in -start..size-1-start; for s < 0,
            // start - k is on it for k in start-(size-1)..start.
            Int128 b = s > 0 ? size - 1 - start : start;
            lo = std::max(lo, a);
            hi = std::min(hi, b);
        };
        clipAxis(majorStart, sMajor, majorSize, i0, i1);
        // Minor steps q(i) on the surface, turned into a range of i.
        Int128 q0 = INT64_MIN, q1 = INT64_MAX;
        clipAxis(minorStart, sMinor, minorSize, q0, q1);
        if (q1 < q0) return;
        // q(i) = floor((2 i aMinor + aMajor) / (2 aMajor)) is at least q0 from here on...
        i0 = std::max(i0, CeilDiv(2 * aMajor * q0 - aMajor, 2 * aMinor));
        // ...and at most q1 up to here.
        i1 = std::min(i1, CeilDiv(2 * aMajor * (q1 + 1) - aMajor, 2 * aMinor) - 1);
        if (i1 < i0) return;
        // Resuming the quotient and remainder at i0 continues exactly as if the loop had stepped
        // from 0. Int128 holds products such as 2 * aMajor * q0 with aMajor near 2^32.
        Int128 num = 2 * i0 * aMinor + aMajor;
        q = int64_t(num / (2 * aMajor));
        r = int64_t(num % (2 * aMajor));
    }

    const int64_t twoMajor = int64_t(2 * aMajor), twoMinor = int64_t(2 * aMinor);
    for (int64_t i = int64_t(i0); i <= int64_t(i1); ++i) {
        int64_t a = majorStart + sMajor * i, b = minorStart + sMinor * q;
        int64_t x = xMajor ? a : b, y = xMajor ? b : a;
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
            if (tracking_) DamagePixel(int(x), int(y));
            TColor32* p = bits_.data() + size_t(y) * width_ + size_t(x);
            *p = blend ? CombineReg(color, *p, CombineMode) : color;
        }
        // r follows 2 i aMinor + aMajor modulo 2 aMajor; since aMinor <= aMajor, q grows by at
        // most one a step.
        r += twoMinor;
        if (r >= twoMajor) {
            r -= twoMajor;
            ++q;
        }
    }
}

void TBitmap32::LineOpaque(int x1, int y1, int x2, int y2, TColor32 color) {
    BresenhamLine(x1, y1, x2, y2, color, false);
}

void TBitmap32::LineBlend(int x1, int y1, int x2, int y2, TColor32 color) {
    // Alpha 0 changes nothing in either combine mode, so the line is skipped; LineOpaque still
    // writes such a colour.
    if (AlphaComponent(color) == 0) return;
    BresenhamLine(x1, y1, x2, y2, color, true);
}

void TBitmap32::LineSmooth(float x1, float y1, float x2, float y2, TColor32 color) {
    LineSmoothFixed(*this, Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), color);
}

void TBitmap32::HorzLineBlend(int x1, int y, int x2, TColor32 color) {
    if (x2 < x1 || y < 0 || y >= height_ || AlphaComponent(color) == 0) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_ - 1);
    if (x2 < x1) return;
    BlendSpan(x1, x2, y, color);
}

void TBitmap32::VertLineBlend(int x, int y1, int y2, TColor32 color) {
    if (y2 < y1 || x < 0 || x >= width_ || AlphaComponent(color) == 0) return;
    y1 = std::max(y1, 0);
    y2 = std::min(y2, height_ - 1);
    if (y2 < y1) return;
    if (tracking_) DamageColumn(x, y1, y2);
    // A column mostly crosses a plain background: a pixel like the one above gets its result.
    TColor32 before = 0, after = 0;
    bool known = false;
    TColor32* p = bits_.data() + size_t(y1) * width_ + x;
    for (int y = y1; y <= y2; ++y, p += width_) {
        if (!known || *p != before) {
            before = *p;
            after = CombineReg(color, before, CombineMode);
            known = true;
        }
        *p = after;
    }
}

void TBitmap32::FillRectBlend(int x1, int y1, int x2, int y2, TColor32 color) {
    FillRectBlend(TRect{x1, y1, x2, y2}, color);
}

void TBitmap32::FillRectBlend(const TRect& rect, TColor32 color) {
    if (AlphaComponent(color) == 0) return;
    TRect r = IntersectRect(rect, BoundsRect());
    if (r.Empty()) return;
    for (int y = r.Top; y < r.Bottom; ++y) BlendSpan(r.Left, r.Right - 1, y, color);
}

void TBitmap32::RaiseRect(int x1, int y1, int x2, int y2, int contrast) {
    if (contrast == 0 || x2 <= x1 || y2 <= y1) return;
    // The 64-bit negation keeps INT_MIN from overflowing. Contrast 25 gives a light alpha of 128
    // and a dark alpha of 63; from 50 on, the light alpha is capped at 255.
    int c = int(std::min<int64_t>(contrast < 0 ? -int64_t(contrast) : contrast, 1000));
    TColor32 light = SetAlpha(clWhite32, std::min(255, c * 512 / 100));
    TColor32 dark = SetAlpha(clBlack32, std::min(255, c * 255 / 100));
    // Positive contrast lights the top and left edges and darkens the bottom and right. For (0, 0,
    // 10, 5): top row y 0, x 0..9; left column x 0, y 1..3; bottom row y 4; right column x 9, y
    // 1..3.
    TColor32 first = contrast > 0 ? light : dark, second = contrast > 0 ? dark : light;
    HorzLineBlend(x1, y1, x2 - 1, first);
    VertLineBlend(x1, y1 + 1, y2 - 2, first);
    // A one-pixel-high or -wide rectangle has no separate second edge.
    if (y2 - 1 > y1) HorzLineBlend(x1, y2 - 1, x2 - 1, second);
    if (x2 - 1 > x1) VertLineBlend(x2 - 1, y1 + 1, y2 - 2, second);
}

void PremultiplyAlpha(TBitmap32& surface) {
    if (surface.Empty()) return;
    // Bits() counts as a write, so a tracking surface gets all of its damage set.
    PremultiplyLine(surface.Bits(), size_t(surface.Width()) * size_t(surface.Height()));
}

} // namespace vantorel
