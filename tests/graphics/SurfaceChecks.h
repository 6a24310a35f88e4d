#pragma once
// Small helpers for looking at surfaces in the drawing tests.
#include <cstdlib>
#include <functional>

#include "graphics/Bitmap32.h"

namespace vantorel::testing {

inline int CountPixels(const TBitmap32& s, const std::function<bool(TColor32)>& match) {
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) n += match(s.Pixel(x, y)) ? 1 : 0;
    return n;
}

inline int CountTouched(const TBitmap32& s) {
    return CountPixels(s, [](TColor32 c) { return AlphaComponent(c) != 0; });
}

// Largest difference of any channel between two colours.
inline int ChannelDistance(TColor32 a, TColor32 b) {
    int d = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int v = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        if (v > d) d = v;
    }
    return d;
}

inline bool SamePixels(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// A transparent surface that merges what is drawn into it, as the outputs' surfaces do.
inline TBitmap32 MergeSurface(int width, int height) {
    TBitmap32 s(width, height);
    s.CombineMode = cmMerge;
    s.DrawMode = dmBlend;
    return s;
}

} // namespace vantorel::testing
