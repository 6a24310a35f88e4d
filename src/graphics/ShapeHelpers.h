#pragma once
// Bezier-based shapes for the outputs: rounded rectangles, ellipses, pie and ring slices,
// drawn by a style word. All coordinates are 16.16 fixed point; all drawing is blended.
//
// The flattening keeps one scratch buffer per thread and is not re-entrant.
#include <cstddef>

#include "graphics/Bitmap32.h"
#include "graphics/Fixed.h"
#include "graphics/PathDrawing.h"

namespace vantorel {

// Style word: bit 2 fills, otherwise the closed outline is drawn; bits 0-1 smooth it
// (0 or 2 aliased, 1 antialiased on whole-pixel vertices, 3 antialiased on sub-pixel
// vertices). A filled path is antialiased for smoothing 1 or 3; 15 is an aliased fill
// followed by an antialiased sub-pixel outline of the same path.
constexpr int kStyleFilled = 4;
constexpr int kStyleSmooth = 1;
constexpr int kStyleSmoothSubPixel = 3;
constexpr int kStyleFillWithSmoothEdge = 15;

// Segments whose control polygon is at most this long (|dx| + |dy| over its legs) are
// emitted as they are.
constexpr TFixed kBezierTolerance = 8 * FixedOne;

// Flattens a Bezier chain (point 0, then two control points and an end point per segment)
// into the polyline of the emitted segments' end points. False, with `out` empty, for a
// chain of another length than 3n + 1 (n >= 1) or when the scratch buffer cannot hold it.
bool FlattenBezier(const TArrayOfFixedPoint& chain, int width, int height, TArrayOfFixedPoint& out);
// Current length of this thread's scratch buffer, in points.
size_t BezierScratchLength();

// Draws a flattened closed polygon by the style word.
void DrawStyledPolygon(TBitmap32& surface, const TArrayOfFixedPoint& polygon, int style,
                       TColor32 color, TPolyFillMode fillMode = pfAlternate);
// Flattens and draws a chain; nothing for a chain of the wrong length or one lying wholly
// on one side outside the surface.
void DrawBezierPath(TBitmap32& surface, const TArrayOfFixedPoint& chain, int style, TColor32 color,
                    TPolyFillMode fillMode = pfAlternate);

// 22 points clockwise, starting where the top edge meets the top-right corner; the top edge
// is the closing line. The radius is kept within 0 .. half the shorter side.
TArrayOfFixedPoint RoundedRectPath(const TFixedRect& rect, TFixed radius);
// 13 points: quarter arcs through the midpoints of the left, top, right and bottom edges.
TArrayOfFixedPoint EllipsePath(const TFixedRect& rect);
// Appends the arc from fromAngle to toAngle (radians, counter-clockwise on the screen) to
// `path`, joined to its last point by a straight segment. Spans beyond one full turn are
// cut to one turn. False, adding nothing, when |toAngle - fromAngle| x (radiusX + radiusY)
// is below 100 fixed-point units.
bool ArcPath(TArrayOfFixedPoint& path, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
             double fromAngle, double toAngle);

void DrawPieSlice(TBitmap32& surface, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                  double fromAngle, double toAngle, int style, TColor32 color,
                  TPolyFillMode fillMode = pfAlternate);
void DrawRingSlice(TBitmap32& surface, const TFixedPoint& centre, TFixed outerX, TFixed outerY,
                   TFixed innerX, TFixed innerY, double fromAngle, double toAngle, int style,
                   TColor32 color, TPolyFillMode fillMode = pfAlternate);
// Outlines the pixels Left..Right-1, Top..Bottom-1 with blended lines, each pixel once.
void DrawFrameRect(TBitmap32& surface, const TRect& rect, TColor32 color);
void DrawFrameRect(TBitmap32& surface, const TFixedRect& rect, TColor32 color);
void DrawRoundedRect(TBitmap32& surface, const TFixedRect& rect, TFixed radius, int style,
                     TColor32 color, TPolyFillMode fillMode = pfAlternate);
void DrawEllipse(TBitmap32& surface, const TFixedRect& rect, int style, TColor32 color,
                 TPolyFillMode fillMode = pfAlternate);

} // namespace vantorel
