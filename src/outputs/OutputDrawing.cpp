#include "outputs/OutputDrawing.h"

#include <algorithm>

#include "graphics/Blend.h"
#include "graphics/PathDrawing.h"
#include "graphics/ShapeHelpers.h"

namespace vantorel {

namespace {
constexpr int kAliasedFill = 4;
constexpr int kSubPixelOutline = 3;
}  // namespace

void FillOutputBackground(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color) {
    // The aliased fill of a rectangle on whole pixels is its pixels: a run a row, without
    // building and walking a polygon for each paint.
    const int left = std::max(x1, 0), right = std::min(x2, surface.Width());
    const int top = std::max(y1, 0), bottom = std::min(y2, surface.Height());
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y)
        BlendRun(surface.PixelPtr(left, y, right - left), right - left, color, surface.CombineMode);
    surface.Changed();
}

void DrawOutputBorderRing(TBitmap32& surface, int x1, int y1, int x2, int y2, TColor32 color) {
    if (x1 == x2 && y1 == y2) {
        surface.BlendPixel(x1, y1, color);
    } else if (x1 == x2 || y1 == y2) {
        // The middle ring of an odd size has no inside: it is the line itself, both ends drawn.
        PolylineSmooth(surface, {FixedPoint(x1, y1), FixedPoint(x2, y2)}, color, true);
    } else {
        DrawRoundedRect(surface, FixedRect(TRect{x1, y1, x2, y2}), 0, kSubPixelOutline, color);
    }
}

namespace {
// Antialiased rings spread about a pixel beyond their corners.
constexpr int64_t kRingMargin = 2;
} // namespace

int64_t FirstVisibleRing(const TRect& outer, const TBitmap32& surface) {
    const int64_t w = surface.Width(), h = surface.Height();
    const int64_t first =
        std::min({-kRingMargin - outer.Left, -kRingMargin - outer.Top,
                  int64_t(outer.Right) - w - kRingMargin, int64_t(outer.Bottom) - h - kRingMargin});
    return std::max<int64_t>(0, first);
}

bool RingTouchesSurface(const TRect& ring, const TBitmap32& surface) {
    return ring.Left <= surface.Width() + kRingMargin &&
           ring.Top <= surface.Height() + kRingMargin && ring.Right >= -kRingMargin &&
           ring.Bottom >= -kRingMargin;
}

}  // namespace vantorel
