#include "outputs/ShapeOutputBase.h"

namespace vantorel {

void TShapeOutputBase::DrawThroughLayer() {
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0 || Surface->Empty()) return;
    const IntRect r = TruncatedRect();
    // Rect comes from whole config coordinates, so the truncated rectangle is always W x H
    // and the layer is composed without stretching.
    const TRect visible =
        IntersectRect(TRect{r.Left, r.Top, r.Left + w, r.Top + h}, Surface->BoundsRect());
    if (visible.Empty()) return;
    TBitmap32 layer(visible.Width(), visible.Height());
    layer.DrawMode = dmBlend;
    layer.CombineMode = cmMerge;
    DrawShape(layer, r.Left - visible.Left, r.Top - visible.Top, w, h);
    layer.DrawTo(*Surface, visible.Left, visible.Top);
}

} // namespace vantorel
