#pragma once
// The base drawing every output shares: background block and border rings.
#include "graphics/Bitmap32.h"

namespace vantorel {

// The aliased fill of the rectangle path with corners (x1, y1) and (x2, y2).
void FillOutputBackground(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color);
// One closed antialiased outline of the rectangle (x1, y1)-(x2, y2).
void DrawOutputBorderRing(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color);

}  // namespace vantorel
