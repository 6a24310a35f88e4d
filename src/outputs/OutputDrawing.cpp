#include "outputs/OutputDrawing.h"

#include "graphics/ShapeHelpers.h"

namespace vantorel {

namespace {
constexpr int kAliasedFill = 4;
constexpr int kSubPixelOutline = 3;
}  // namespace

void FillOutputBackground(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color) {
    DrawRoundedRect(surface, FixedRect(TRect{x1, y1, x2, y2}), 0, kAliasedFill, color);
}

void DrawOutputBorderRing(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color) {
    DrawRoundedRect(surface, FixedRect(TRect{x1, y1, x2, y2}), 0, kSubPixelOutline, color);
}

}  // namespace vantorel
