#pragma once
// The base drawing every output shares: background block and border rings.
#include <cstdint>

#include "graphics/Bitmap32.h"

namespace vantorel {

// The aliased fill of the rectangle path with corners (x1, y1) and (x2, y2).
void FillOutputBackground(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color);
// One closed antialiased outline of the rectangle (x1, y1)-(x2, y2).
void DrawOutputBorderRing(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color);

// Nested one-pixel rings: ring i of `outer` runs from (Left + i, Top + i) to (Right - i,
// Bottom - i). The first ring that does not enclose the surface with room to spare (rings
// before it cannot show), and whether a ring can touch the surface at all (once one cannot,
// no ring inside it can).
int64_t FirstVisibleRing(const TRect& outer, const TBitmap32& surface);
bool RingTouchesSurface(const TRect& ring, const TBitmap32& surface);

}  // namespace vantorel
