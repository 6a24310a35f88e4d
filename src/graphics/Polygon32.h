#pragma once
// A path of one or more outlines that can be filled, stroked and grown.
#include "graphics/Bitmap32.h"
#include "graphics/Fixed.h"
#include "graphics/PathDrawing.h"

namespace vantorel {

class TPolygon32 {
public:
    bool Closed = true;
    bool Antialiased = false;
    TAntialiasQuality AntialiasQuality = aqMedium;
    TPolyFillMode FillMode = pfAlternate;

    // Appends a vertex to the current outline.
    void Add(const TFixedPoint& point);
    // Starts a new outline (unless the current one is still empty).
    void NewLine();
    void Clear() { points_.clear(); }
    const TArrayOfArrayOfFixedPoint& Points() const { return points_; }

    // All outlines together by the fill rule, blended; partial coverage when Antialiased.
    void DrawFill(TBitmap32& surface, TColor32 color) const;
    // Every outline as one-pixel lines, closed when Closed.
    void DrawEdge(TBitmap32& surface, TColor32 color) const;

    // Outlines offset outwards by delta (negative shrinks). Convex corners are cut between
    // the bevel (edgeSharpness 0) and the miter (towards 0.99), the miter reaching at most
    // twice |delta| from the vertex. An open outline is grown around both of its sides, so a
    // two-point path becomes a thick line with caps of edgeSharpness x 2 |delta|.
    TPolygon32 Grow(TFixed delta, float edgeSharpness = 0) const;

private:
    TArrayOfArrayOfFixedPoint points_;
};

} // namespace vantorel
