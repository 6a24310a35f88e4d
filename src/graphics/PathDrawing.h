#pragma once
// Drawing of fixed-point paths: polylines and filled polygons, blended through the surface's
// CombineMode and clipped to it.
//
// Fills sample pixel (x, y) over the square [x, x + 1) x [y, y + 1): the aliased fill at its
// centre, the antialiased fill on several sub-scanlines with exact horizontal coverage.
// Polylines put pixel (x, y) at the coordinate (x, y).
#include "graphics/Bitmap32.h"
#include "graphics/Fixed.h"

namespace vantorel {

enum TPolyFillMode { pfAlternate = 0, pfWinding = 1 }; // even-odd, non-zero
// Sub-scanlines per pixel row of the antialiased fill: 4, 16 and 64.
enum TAntialiasQuality { aqLow = 0, aqMedium = 1, aqHigh = 2 };

int SubScanlines(TAntialiasQuality quality);

// The colour deposited on the 2 x 2 pixels around (x, y) with bilinear weights.
void BlendPixelSmooth(TBitmap32& surface, TFixed x, TFixed y, TColor32 color);
// Samples one pixel apart from (x1, y1) up to, not including, (x2, y2).
void LineSmoothFixed(TBitmap32& surface, TFixed x1, TFixed y1, TFixed x2, TFixed y2,
                     TColor32 color);

// Fewer than two points draw nothing. An open polyline also draws its last point.
void PolylineBlend(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                   bool closed);
// Antialiased with the vertices rounded to whole pixels.
void PolylineSmoothRounded(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                           bool closed);
// Antialiased with sub-pixel vertices.
void PolylineSmooth(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                    bool closed);

// Every outline is closed; all outlines together make one area under the fill rule.
void PolygonFill(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines, TColor32 color,
                 TPolyFillMode fillMode);
void PolygonFillSmooth(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                       TColor32 color, TPolyFillMode fillMode,
                       TAntialiasQuality quality = aqMedium);
void PolygonFill(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                 TPolyFillMode fillMode);
void PolygonFillSmooth(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                       TPolyFillMode fillMode, TAntialiasQuality quality = aqMedium);

// Pixel by pixel against every edge: slow, for holding the fills above to account.
void PolygonFillReference(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                          TColor32 color, TPolyFillMode fillMode);
void PolygonFillSmoothReference(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                                TColor32 color, TPolyFillMode fillMode,
                                TAntialiasQuality quality = aqMedium);

} // namespace vantorel
