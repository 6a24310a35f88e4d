#pragma once
// Composition of one surface onto another, stretched where the rectangles differ in size.
#include "graphics/Bitmap32.h"

namespace vantorel {

// Draws the part `srcRect` of `src` into `destRect` of `dst` by the source's DrawMode,
// CombineMode, MasterAlpha and StretchFilter. Destination pixels whose sample point falls
// outside the source are left alone; filters never read beyond srcRect.
//
// Filtering weights colours by their alpha, so transparent pixels lend no colour to their
// neighbours. Where the rectangle shrinks, linear and the kernels widen by the shrink factor
// so every source pixel counts; draft averages boxes instead.
void TransferBitmap(TBitmap32& dst, const TRect& destRect, const TBitmap32& src,
                    const TRect& srcRect);

// The kernel of a filter at distance x (in source pixels) and its radius.
double FilterKernel(TStretchFilter filter, double x);
double FilterRadius(TStretchFilter filter);

} // namespace vantorel
