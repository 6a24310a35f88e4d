#pragma once
// What the fixed decorations share: they draw once, while they load, into the surface they
// were given; Paint afterwards only draws the base background and grid.
#include <string>

#include "outputs/OutputBase.h"

namespace vantorel {

class TShapeOutputBase : public TOutputBase {
public:
    using TOutputBase::TOutputBase;

    TColor32 Color = 0xFFFFFFFF;

protected:
    // Draws the shape into a transparent merging layer the size of the output and composes it
    // onto the surface over the truncated rectangle. Only the part of the layer that lands on
    // the surface is allocated, so a huge rectangle costs no more than the surface.
    void DrawThroughLayer();
    // Draws into `layer` with the output's top-left corner at layer position (x, y); W and H
    // are the output's Width and Height.
    virtual void DrawShape(TBitmap32& layer, int x, int y, int w, int h) {}
};

} // namespace vantorel
