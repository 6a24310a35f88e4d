#pragma once
// Which meters a refresh paints again. A meter that can tell what it will draw (its drawing
// key) and would draw what it drew last keeps its pixels in the frame. Under a meter that
// changes, the static layer is laid again over everything it drew last and everything it may
// draw now (its rectangle and wherever it ever drew), so every meter with pixels there is
// painted again too, in list order. Areas are kept as damage pieces (TBitmap32's), so what
// is laid again and what a meter covers are measured alike.
#include <cstddef>
#include <string>
#include <vector>

#include "client/FrameDiff.h"
#include "graphics/Bitmap32.h"

namespace vantorel {

class TRepaintPlan {
public:
    // A frame of this size with this many meters; another size or count forgets every
    // meter's pixels.
    void Start(int width, int height, int words, size_t meters);
    bool Knows(int width, int height, size_t meters) const {
        return width == width_ && height == height_ && meters == meters_.size();
    }

    // keys[i] is what meter i will draw when keyed[i], and rects[i] where it is placed.
    // `relay` holds the pieces drawn over from outside the meters since the last frame; the
    // pieces to lay the static layer over again are added to it.
    void Decide(std::vector<std::string>& keys, const std::vector<char>& keyed,
                const std::vector<TPixelRect>& rects, TBitmap32::TDamageBits& relay);
    // Meter i painted `drawn` (its damage alone); `complete` is false when its paint broke off,
    // so that it paints again next time. False when it drew over a meter above it that kept
    // its pixels: the frame is then wrong there, and the next one must be built whole.
    bool Painted(size_t i, const TBitmap32::TDamageBits& drawn, bool complete = true);
    // Whether meter i paints in this frame.
    bool Paints(size_t i) const { return i < paints_.size() && paints_[i]; }

    // Sets the pieces of `r` in bits of this plan's frame.
    void Mark(TBitmap32::TDamageBits& bits, const TPixelRect& r) const;

private:
    struct Meter {
        bool Keyed = false;   // gave a key for its paint in this frame
        bool Known = false;   // Key and Last hold what it drew last
        std::string Key;
        TPixelRect Last;      // pieces it drew last (empty: none)
        TPixelRect Reach;     // pieces it ever drew since the plan started
    };
    TPixelRect Clip(const TPixelRect& r) const;
    TPixelRect PieceBounds(const TBitmap32::TDamageBits& bits) const;
    bool Touches(const TBitmap32::TDamageBits& bits, const TPixelRect& r) const;

    int width_ = -1, height_ = -1, words_ = 0;
    std::vector<Meter> meters_;
    std::vector<char> paints_;
};

// The bounding box of both; either may be empty.
TPixelRect Join(const TPixelRect& a, const TPixelRect& b);

}  // namespace vantorel
