/*
 * Builds and draws cubic Bézier paths in 16.16 fixed point. A path is a chain made of a start
 * point followed by three points per segment: two controls and an end. RoundedRectPath,
 * EllipsePath and ArcPath produce such chains. FlattenBezier splits each segment into a per-thread
 * scratch buffer until it is flat or off the surface, then keeps one point per piece as a polygon,
 * which DrawStyledPolygon fills or strokes by the style bits.
 */
#include "graphics/ShapeHelpers.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace vantorel {

namespace {

// The scratch buffer starts at 512 points and grows 512 at a time.
constexpr size_t kScratchStart = 512;
constexpr size_t kScratchStep = 512;
// Subdivision stops growing the buffer here; segments are then emitted unsplit.
constexpr size_t kScratchLimit = size_t(1) << 20;
// Recursion stops after 40 halvings.
constexpr int kMaxDepth = 40;
constexpr double kRoundCorner = 0.46956702032;
constexpr double kEllipseControl = 0.26521648984;
constexpr double kPi = std::numbers::pi;

// After the start point, points holds three entries per emitted piece, and count is how many are
// used. The vector only grows and is kept across calls on the same thread.
struct TFlattenScratch {
    std::vector<TFixedPoint> points = std::vector<TFixedPoint>(kScratchStart);
    size_t count = 0;
};

TFlattenScratch& Scratch() {
    // thread_local, so flattening on different threads never shares the buffer.
    static thread_local TFlattenScratch scratch;
    return scratch;
}

bool GrowScratch(TFlattenScratch& s, bool capped) {
    // Only subdivision passes capped = true, so Store can still grow past the limit to emit the
    // last points.
    if (capped && s.points.size() + kScratchStep > kScratchLimit) return false;
    try {
        s.points.resize(s.points.size() + kScratchStep);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Store(TFlattenScratch& s, const TFixedPoint& p) {
    // When an allocation fails, Store fails and the flatten is abandoned.
    while (s.count >= s.points.size())
        if (!GrowScratch(s, false)) return false;
    s.points[s.count++] = p;
    return true;
}

// All points strictly on one side outside the surface.
bool OffSurface(const TFixedPoint* p, size_t n, int width, int height) {
    int64_t right = int64_t(width) << 16, bottom = int64_t(height) << 16;
    bool left = true, rightSide = true, above = true, below = true;
    for (size_t i = 0; i < n; ++i) {
        left = left && p[i].X < 0;
        rightSide = rightSide && p[i].X > right;
        above = above && p[i].Y < 0;
        below = below && p[i].Y > bottom;
    }
    // True when every point lies beyond the same edge. A Bézier segment stays inside the convex
    // hull of its points, so such a curve cannot touch the surface.
    return left || rightSide || above || below;
}

TFixedPoint Mid(const TFixedPoint& a, const TFixedPoint& b) {
    // The sum is taken in 64 bits so two large coordinates cannot overflow before halving; the
    // shift rounds down.
    return {TFixed((int64_t(a.X) + b.X) >> 1), TFixed((int64_t(a.Y) + b.Y) >> 1)};
}

int64_t Manhattan(const TFixedPoint& a, const TFixedPoint& b) {
    // The summed Manhattan lengths of the control polygon bound the curve's length from above.
    return std::llabs(int64_t(b.X) - a.X) + std::llabs(int64_t(b.Y) - a.Y);
}

class TFlattener {
public:
    TFlattener(TFlattenScratch& s, int width, int height) : s_(s), w_(width), h_(height) {}

    bool Segment(const TFixedPoint* p, int depth) {
        // Both controls on their end points means the segment is a straight line.
        bool straight = p[1] == p[0] && p[2] == p[3];
        bool flat = Manhattan(p[0], p[1]) + Manhattan(p[1], p[2]) + Manhattan(p[2], p[3]) <=
                    kBezierTolerance;
        if (straight || flat || depth >= kMaxDepth || OffSurface(p, 4, w_, h_)) return Emit(p);
        // Each split needs room. When the capped buffer cannot grow, the segment is emitted
        // unsplit instead of failing.
        if (s_.count >= s_.points.size() / 2 - 4 && !GrowScratch(s_, true)) return Emit(p);
        // de Casteljau at t = 1/2: the two halves share m, the point on the curve halfway along
        // the parameter.
        TFixedPoint p01 = Mid(p[0], p[1]), p12 = Mid(p[1], p[2]), p23 = Mid(p[2], p[3]);
        TFixedPoint p012 = Mid(p01, p12), p123 = Mid(p12, p23);
        TFixedPoint m = Mid(p012, p123);
        const TFixedPoint left[4] = {p[0], p01, p012, m};
        const TFixedPoint right[4] = {m, p123, p23, p[3]};
        return Segment(left, depth + 1) && Segment(right, depth + 1);
    }

private:
    bool Emit(const TFixedPoint* p) {
        // Stores the three points after the piece's start; FlattenBezier keeps only every third
        // entry, which is the piece's end point.
        return Store(s_, p[1]) && Store(s_, p[2]) && Store(s_, p[3]);
    }

    TFlattenScratch& s_;
    int w_, h_;
};

bool ValidChain(const TArrayOfFixedPoint& chain) {
    // A start point plus three per segment: 4, 7, 10 and so on.
    return chain.size() >= 4 && (chain.size() - 1) % 3 == 0;
}

TFixedPoint ArcPoint(const TFixedPoint& c, double rx, double ry, double angle) {
    // y is subtracted so positive angles turn counterclockwise on a surface whose y grows
    // downwards.
    return {SaturateRound(c.X + rx * std::cos(angle)), SaturateRound(c.Y - ry * std::sin(angle))};
}

void AddStraight(TArrayOfFixedPoint& path, const TFixedPoint& to) {
    // A straight segment as a cubic: one control on the start and one on the end.
    TFixedPoint from = path.back();
    path.insert(path.end(), {from, to, to});
}

void AddArc(TArrayOfFixedPoint& path, const TFixedPoint& c, double rx, double ry, double from,
            double to) {
    // Arcs of π or more are halved first, so each cubic covers less than half a turn.
    if (std::fabs(to - from) >= kPi) {
        double mid = from + (to - from) / 2;
        AddArc(path, c, rx, ry, from, mid);
        AddArc(path, c, rx, ry, mid, to);
        return;
    }
    double h = (to - from) / 2;
    // k = 4/3 · tan(h/2), written as (1 - cos h) / sin h; the controls lie along the tangents at k
    // times the radius. For a quarter turn, h = π/4 and k ≈ 0.5523.
    double k = 4.0 / 3.0 * (1 - std::cos(h)) / std::sin(h);
    TFixedPoint p0 = ArcPoint(c, rx, ry, from), p3 = ArcPoint(c, rx, ry, to);
    // Tangents: d/dθ of (rx cos θ, -ry sin θ).
    TFixedPoint p1{SaturateRound(p0.X - k * rx * std::sin(from)),
                   SaturateRound(p0.Y - k * ry * std::cos(from))};
    TFixedPoint p2{SaturateRound(p3.X + k * rx * std::sin(to)),
                   SaturateRound(p3.Y + k * ry * std::cos(to))};
    path.insert(path.end(), {p1, p2, p3});
}

TArrayOfFixedPoint& FlattenBuffer() {
    // Reused between calls on the same thread, so the flattened polygon is not reallocated each
    // time.
    static thread_local TArrayOfFixedPoint buffer;
    return buffer;
}

} // namespace

bool FlattenBezier(const TArrayOfFixedPoint& chain, int width, int height,
                   TArrayOfFixedPoint& out) {
    out.clear();
    if (!ValidChain(chain)) return false;
    TFlattenScratch& s = Scratch();
    // count is reset while the vector keeps its size.
    s.count = 0;
    if (!Store(s, chain[0])) return false;
    TFlattener flattener(s, width, height);
    for (size_t i = 0; i + 3 < chain.size(); i += 3)
        if (!flattener.Segment(&chain[i], 0)) return false;
    try {
        out.reserve(s.count / 3 + 1);
        // Indices 0, 3, 6, and so on are the start point and the end of each piece. For example,
        // one segment emitted unsplit stores 4 entries and yields 2 polygon points.
        for (size_t i = 0; i < s.count; i += 3) out.push_back(s.points[i]);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

size_t BezierScratchLength() {
    return Scratch().points.size();
}

void DrawStyledPolygon(TBitmap32& surface, const TArrayOfFixedPoint& polygon, int style,
                       TColor32 color, TPolyFillMode fillMode) {
    if (polygon.size() < 2 || surface.Empty()) return;
    // The low two bits choose the smoothing, and kStyleFilled chooses fill over stroke.
    int smoothing = style & 3;
    if (style & kStyleFilled) {
        // This exact style fills with hard edges, then draws a smooth closed outline on top.
        if (style == kStyleFillWithSmoothEdge) {
            PolygonFill(surface, polygon, color, fillMode);
            PolylineSmooth(surface, polygon, color, true);
        } else if (smoothing == 1 || smoothing == 3) {
            PolygonFillSmooth(surface, polygon, color, fillMode);
        } else {
            PolygonFill(surface, polygon, color, fillMode);
        }
        return;
    }
    // Outlines are drawn closed: rounded smooth lines, sub-pixel smooth lines, or plain blended
    // lines.
    if (smoothing == kStyleSmooth)
        PolylineSmoothRounded(surface, polygon, color, true);
    else if (smoothing == kStyleSmoothSubPixel)
        PolylineSmooth(surface, polygon, color, true);
    else
        PolylineBlend(surface, polygon, color, true);
}

void DrawBezierPath(TBitmap32& surface, const TArrayOfFixedPoint& chain, int style, TColor32 color,
                    TPolyFillMode fillMode) {
    if (surface.Empty() || !ValidChain(chain)) return;
    // When the whole chain lies beyond one edge, flattening is skipped.
    if (OffSurface(chain.data(), chain.size(), surface.Width(), surface.Height())) return;
    TArrayOfFixedPoint& polygon = FlattenBuffer();
    if (!FlattenBezier(chain, surface.Width(), surface.Height(), polygon)) return;
    DrawStyledPolygon(surface, polygon, style, color, fillMode);
}

TArrayOfFixedPoint RoundedRectPath(const TFixedRect& rect, TFixed radius) {
    double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    // The radius is clamped to between 0 and half the shorter side. A rectangle 20 wide and 10
    // high with radius 8 uses 5.
    double rad = std::clamp(double(radius), 0.0, std::max(0.0, std::min(r - l, b - t) / 2));
    double k = kRoundCorner * rad;
    auto pt = [](double x, double y) { return TFixedPoint{SaturateRound(x), SaturateRound(y)}; };
    TFixedPoint topRight = pt(r - rad, t), rightTop = pt(r, t + rad);
    TFixedPoint rightBottom = pt(r, b - rad), bottomRight = pt(r - rad, b);
    TFixedPoint bottomLeft = pt(l + rad, b), leftBottom = pt(l, b - rad);
    TFixedPoint leftTop = pt(l, t + rad), topLeft = pt(l + rad, t);
    // 22 points: a start plus seven segments, with four corner curves joined by three straight
    // runs that use doubled points as controls. The top side between topLeft and topRight comes
    // from the polygon being drawn closed.
    return {topRight,    pt(r - k, t), pt(r, t + k), rightTop,    rightTop,    rightBottom,
            rightBottom, pt(r, b - k), pt(r - k, b), bottomRight, bottomRight, bottomLeft,
            bottomLeft,  pt(l + k, b), pt(l, b - k), leftBottom,  leftBottom,  leftTop,
            leftTop,     pt(l, t + k), pt(l + k, t), topLeft};
}

TArrayOfFixedPoint EllipsePath(const TFixedRect& rect) {
    double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    double cx = (l + r) / 2, cy = (t + b) / 2;
    double kx = kEllipseControl * (r - l), ky = kEllipseControl * (b - t);
    auto pt = [](double x, double y) { return TFixedPoint{SaturateRound(x), SaturateRound(y)}; };
    // Starts and ends at the left middle: four quarter curves in 13 points.
    return {pt(l, cy),      pt(l, cy - ky), pt(cx - kx, t), pt(cx, t),      pt(cx + kx, t),
            pt(r, cy - ky), pt(r, cy),      pt(r, cy + ky), pt(cx + kx, b), pt(cx, b),
            pt(cx - kx, b), pt(l, cy + ky), pt(l, cy)};
}

bool ArcPath(TArrayOfFixedPoint& path, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
             double fromAngle, double toAngle) {
    if (!std::isfinite(fromAngle) || !std::isfinite(toAngle)) return false;
    double span = toAngle - fromAngle;
    // An arc whose span times its summed radii is below 100 is refused, which also covers zero
    // radii and zero spans.
    if (std::fabs(span) * (double(radiusX) + double(radiusY)) < 100) return false;
    // More than a turn would only wind over itself (and split without end).
    if (std::fabs(span) > 2 * kPi) toAngle = fromAngle + std::copysign(2 * kPi, span);
    TFixedPoint start = ArcPoint(centre, radiusX, radiusY, fromAngle);
    try {
        // A start away from the path's current end is joined by a straight segment, so the chain
        // keeps its 1 + 3n length.
        if (path.empty())
            path.push_back(start);
        else if (!(path.back() == start))
            AddStraight(path, start);
        AddArc(path, centre, radiusX, radiusY, fromAngle, toAngle);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void DrawPieSlice(TBitmap32& surface, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                  double fromAngle, double toAngle, int style, TColor32 color,
                  TPolyFillMode fillMode) {
    if (surface.Empty()) return;
    TArrayOfFixedPoint path;
    if (!ArcPath(path, centre, radiusX, radiusY, fromAngle, toAngle)) return;
    // A straight run back to the centre; drawing the polygon closed adds the side from the centre
    // to the arc's start.
    AddStraight(path, centre);
    DrawBezierPath(surface, path, style, color, fillMode);
}

void DrawRingSlice(TBitmap32& surface, const TFixedPoint& centre, TFixed outerX, TFixed outerY,
                   TFixed innerX, TFixed innerY, double fromAngle, double toAngle, int style,
                   TColor32 color, TPolyFillMode fillMode) {
    if (surface.Empty()) return;
    TArrayOfFixedPoint outer, inner, polygon;
    if (!ArcPath(outer, centre, outerX, outerY, fromAngle, toAngle)) return;
    // The outer arc is flattened alone so the inner one can be appended reversed, making one
    // polygon that goes out along the outer arc and back along the inner.
    if (!FlattenBezier(outer, surface.Width(), surface.Height(), polygon)) return;
    TArrayOfFixedPoint innerLine;
    if (ArcPath(inner, centre, innerX, innerY, fromAngle, toAngle) &&
        FlattenBezier(inner, surface.Width(), surface.Height(), innerLine)) {
        polygon.insert(polygon.end(), innerLine.rbegin(), innerLine.rend());
    } else {
        // An inner arc too small to draw is the centre itself.
        polygon.push_back(centre);
    }
    // This path bypasses DrawBezierPath, so the off-surface test runs on the flattened polygon
    // here.
    if (OffSurface(polygon.data(), polygon.size(), surface.Width(), surface.Height())) return;
    DrawStyledPolygon(surface, polygon, style, color, fillMode);
}

void DrawFrameRect(TBitmap32& surface, const TRect& rect, TColor32 color) {
    if (rect.Empty()) return;
    int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    // The top line always; the bottom line only when b - 1 differs from t; the side lines only
    // when rows lie between those two.
    surface.LineBlend(l, t, r, t, color);
    if (b - 1 > t) surface.LineBlend(l, b - 1, r, b - 1, color);
    if (b - 2 > t) {
        surface.LineBlend(l, t + 1, l, b - 1, color);
        if (r - 1 > l) surface.LineBlend(r - 1, t + 1, r - 1, b - 1, color);
    }
}

void DrawFrameRect(TBitmap32& surface, const TFixedRect& rect, TColor32 color) {
    // Each edge of the fixed rectangle is rounded to a whole pixel.
    DrawFrameRect(surface,
                  TRect{FixedRound(rect.Left), FixedRound(rect.Top), FixedRound(rect.Right),
                        FixedRound(rect.Bottom)},
                  color);
}

void DrawRoundedRect(TBitmap32& surface, const TFixedRect& rect, TFixed radius, int style,
                     TColor32 color, TPolyFillMode fillMode) {
    // Empty or inverted rectangles draw nothing.
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    DrawBezierPath(surface, RoundedRectPath(rect, radius), style, color, fillMode);
}

void DrawEllipse(TBitmap32& surface, const TFixedRect& rect, int style, TColor32 color,
                 TPolyFillMode fillMode) {
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    DrawBezierPath(surface, EllipsePath(rect), style, color, fillMode);
}

} // namespace vantorel
