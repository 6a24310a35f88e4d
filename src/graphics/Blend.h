#pragma once
// Combine functions on unpremultiplied ARGB words, and the run/line loops built on them.
// Each fast version has a plain reference beside it; tests hold the two together.
#include <cstddef>

#include "graphics/Bitmap32.h"
#include "graphics/Color32.h"

namespace vantorel {

// Source over destination on unpremultiplied colours (the merge rule).
TColor32 MergeReg(TColor32 f, TColor32 b);
// Each channel, alpha included, moves from background towards foreground by the foreground
// alpha; the background alpha has no say in the weight.
TColor32 BlendReg(TColor32 f, TColor32 b);
TColor32 CombineReg(TColor32 f, TColor32 b, TCombineMode mode);

// `alpha` x `weight` / 255 rounded to nearest; both 0..255.
constexpr int ScaleAlphaValue(int alpha, int weight) {
    return (alpha * weight + 127) / 255;
}
constexpr TColor32 ScaleAlpha(TColor32 c, int weight) {
    return (c & 0x00FFFFFF) | (TColor32(ScaleAlphaValue(int(c >> 24), weight)) << 24);
}

// Combines one colour into `count` pixels.
void BlendRun(TColor32* dst, int count, TColor32 color, TCombineMode mode);
// Combines `src` into `dst` pixel by pixel, each source alpha first scaled by masterAlpha / 255.
void CombineLine(const TColor32* src, TColor32* dst, int count, TCombineMode mode, int masterAlpha);
// Channel x alpha x 257 shr 16 for red, green and blue; alpha unchanged.
void PremultiplyLine(TColor32* p, size_t count);

// The rules written out directly, in real arithmetic rounded to nearest at the end.
TColor32 MergeRegReference(TColor32 f, TColor32 b);
TColor32 BlendRegReference(TColor32 f, TColor32 b);
void BlendRunReference(TColor32* dst, int count, TColor32 color, TCombineMode mode);
void CombineLineReference(const TColor32* src, TColor32* dst, int count, TCombineMode mode,
                          int masterAlpha);
void PremultiplyLineReference(TColor32* p, size_t count);

} // namespace vantorel
