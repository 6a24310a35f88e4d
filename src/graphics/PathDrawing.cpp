/*
 * Fills polygons and draws polylines on a TBitmap32 from 16.16 fixed-point points. BuildEdges
 * turns every outline into non-horizontal edges, and TActiveEdges walks them down sample lines to
 * give x-sorted crossings. WalkSpans turns those crossings into inside intervals under the fill
 * rule. The aliased fill blends whole-pixel runs at each row centre. The antialiased fill sums
 * difference-coded coverage over several sub-scanlines and then blends runs of equal alpha. Both
 * use a per-thread scratch; the reference fills reuse the same edge and crossing helpers, so their
 * results can be compared pixel for pixel.
 */
#include "graphics/PathDrawing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "graphics/Blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorel {

namespace {

// An edge in pixel units with y0 < y1; dir is +1 going down, -1 going up.
struct TEdge {
    // x0 is the x at the top y0, and slope is dx/dy, so x grows by slope for each unit of y.
    double x0, y0, y1, slope;
    int dir;
};

struct TCrossing {
    double x;
    int dir;
};

// Shared by the fast fills and their references so both see identical crossings.
inline double EdgeX(const TEdge& e, double y) {
    return e.x0 + (y - e.y0) * e.slope;
}
inline bool EdgeActive(const TEdge& e, double y) {
    // The range is half-open, so a sample line passing exactly through a vertex shared by two
    // edges counts only one of them.
    return e.y0 <= y && y < e.y1;
}
inline double SampleY(int row, int sub, int count) {
    // Sub-row centres; for count 4 and row 3 this gives 3.125, 3.375, 3.625 and 3.875.
    return row + (sub + 0.5) / count;
}

// First pixel whose centre lies at or right of x, kept within 0..width.
inline int PixelStart(double x, int width) {
    // A pixel's centre is at i + 0.5. For x = 2.5, v = 2.0 and the result is 2; for x = 2.6, v =
    // 2.1 and the result is 3. NaN and negative values fail the v > 0 test and give 0.
    double v = x - 0.5;
    if (!(v > 0)) return 0;
    if (v >= width) return width;
    int t = int(v);
    return t < v ? t + 1 : t;
}

// x in 1/256 pixel, rounded and kept within 0..width * 256.
inline int Quantize(double x, int width) {
    // For example, x = 1.5 gives 384.5, truncated to 384, which is pixel 1 at sub-position 128;
    // NaN gives 0.
    double v = x * 256.0 + 0.5;
    if (!(v > 0)) return 0;
    if (v >= width * 256.0) return width * 256;
    return int(v);
}

// Index of the first non-zero cell in [from, to], or to + 1.
inline int NextNonZero(const int32_t* cells, int from, int to) {
    int x = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Only whole groups of four that lie within [from, to] are tested; the loop leaves at the
    // first group holding a non-zero cell, and the scalar loop then finds the exact cell.
    for (; x + 3 <= to; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x));
        // All sixteen byte-mask bits are set only when all four cells compare equal to zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, zero)) != 0xFFFF) break;
    }
#endif
    while (x <= to && cells[x] == 0) ++x;
    return x;
}

inline bool Inside(int winding, TPolyFillMode mode) {
    return mode == pfAlternate ? (winding & 1) != 0 : winding != 0;
}

// Calls emit(xa, xb) for each inside interval of the sorted crossings.
template <typename Emit>
void WalkSpans(const std::vector<TCrossing>& crossings, TPolyFillMode mode, Emit emit) {
    // Crossings must already be sorted; an interval is emitted only when the winding goes from
    // inside to outside.
    int winding = 0;
    double start = 0;
    for (const TCrossing& c : crossings) {
        bool was = Inside(winding, mode);
        winding += c.dir;
        bool is = Inside(winding, mode);
        if (!was && is)
            start = c.x;
        else if (was && !is)
            emit(start, c.x);
    }
}

void SortCrossings(std::vector<TCrossing>& c) {
    auto less = [](const TCrossing& a, const TCrossing& b) { return a.x < b.x; };
    // Insertion sort is used for short rows, which are the common case; longer rows fall back to
    // std::sort.
    if (c.size() > 16) {
        std::sort(c.begin(), c.end(), less);
        return;
    }
    for (size_t i = 1; i < c.size(); ++i)
        for (size_t j = i; j > 0 && less(c[j], c[j - 1]); --j) std::swap(c[j], c[j - 1]);
}

// Each outline is closed by joining its last point back to its first. Horizontal segments are
// dropped because they never cross a sample line and would divide by zero. For example, a segment
// from (0, 0) to (2, 4) pixels gets slope 0.5 and dir +1; the same segment drawn upward gets dir
// -1 and the same slope.
void BuildEdges(const TArrayOfArrayOfFixedPoint& outlines, std::vector<TEdge>& edges) {
    edges.clear();
    for (const TArrayOfFixedPoint& pts : outlines) {
        size_t n = pts.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const TFixedPoint& a = pts[i];
            const TFixedPoint& b = pts[(i + 1) % n];
            if (a.Y == b.Y) continue;
            double ax = a.X / 65536.0, ay = a.Y / 65536.0, bx = b.X / 65536.0, by = b.Y / 65536.0;
            TEdge e;
            e.slope = (bx - ax) / (by - ay);
            if (ay < by)
                e = {ax, ay, by, e.slope, 1};
            else
                e = {bx, by, ay, e.slope, -1};
            edges.push_back(e);
        }
    }
}

// Edges sorted by top; Advance(y) keeps those crossing the sample line y (y never decreases).
class TActiveEdges {
public:
    // Sorts the caller's edge vector in place. Edges are then admitted in top order through next_,
    // and active_ holds their indices.
    TActiveEdges(std::vector<TEdge>& edges, std::vector<size_t>& active)
        : edges_(edges), active_(active) {
        std::sort(edges_.begin(), edges_.end(),
                  [](const TEdge& a, const TEdge& b) { return a.y0 < b.y0; });
        active_.clear();
    }
    void Crossings(double y, std::vector<TCrossing>& out) {
        // An edge is admitted once its top reaches y. One that has already ended is skipped for
        // good, which is why y must not decrease between calls.
        while (next_ < edges_.size() && edges_[next_].y0 <= y) {
            if (edges_[next_].y1 > y) active_.push_back(next_);
            ++next_;
        }
        out.clear();
        size_t kept = 0;
        // Compacts active_ in place, dropping edges that have ended while collecting the crossings
        // of the rest.
        for (size_t i = 0; i < active_.size(); ++i) {
            const TEdge& e = edges_[active_[i]];
            if (!EdgeActive(e, y)) continue;
            active_[kept++] = active_[i];
            out.push_back({EdgeX(e, y), e.dir});
        }
        active_.resize(kept);
        SortCrossings(out);
    }
    // This lets the row loops stop as soon as the last edge has ended, even if rows remain.
    bool Done() const { return next_ >= edges_.size() && active_.empty(); }

private:
    std::vector<TEdge>& edges_;
    std::vector<size_t>& active_;
    size_t next_ = 0;
};

struct TScratch {
    std::vector<TEdge> edges;
    std::vector<size_t> active;
    std::vector<TCrossing> crossings;
    std::vector<int32_t> cover;
};

// Thread-local, so vector capacity is reused between calls and fills running on different threads
// do not share buffers.
TScratch& Scratch() {
    static thread_local TScratch scratch;
    return scratch;
}

// Rows the edges reach, within the surface.
bool RowRange(const std::vector<TEdge>& edges, int height, int& first, int& last) {
    if (edges.empty()) return false;
    double top = edges[0].y0, bottom = edges[0].y1;
    for (const TEdge& e : edges) {
        top = std::min(top, e.y0);
        bottom = std::max(bottom, e.y1);
    }
    first = int(std::clamp(std::floor(top), 0.0, double(height)));
    last = int(std::clamp(std::ceil(bottom), 0.0, double(height)));
    return first < last;
}

// A fully covered pixel sums 256 per sub-scanline, which is 256 << shift in all. With 16
// sub-scanlines (shift 4), full cover 4096 gives 255 and half cover 2048 gives 128.
int CoverageAlpha(int64_t cover, int shift) {
    return int((cover * 255 + (int64_t(128) << shift)) >> (8 + shift));
}

// Rounds up; for the sub-scanline counts 4, 16 and 64 it is exact: 2, 4 and 6.
int Log2(int n) {
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

} // namespace

int SubScanlines(TAntialiasQuality quality) {
    switch (quality) {
    case aqLow:
        return 4;
    case aqHigh:
        return 64;
    default:
        return 16;
    }
}

// Starting at -1 still lets the right and lower neighbours land on the surface. wx and wy are the
// fractions in 1/256, from 0 to 256, and the four weights sum to 65536. For example, with x
// half-way and y whole, the weights are {32768, 32768, 0, 0}, so alpha 255 puts 128 on each of the
// two pixels.
void BlendPixelSmooth(TBitmap32& surface, TFixed x, TFixed y, TColor32 color) {
    int alpha = AlphaComponent(color);
    if (alpha == 0) return;
    int ix = FixedFloor(x), iy = FixedFloor(y);
    if (ix < -1 || iy < -1 || ix >= surface.Width() || iy >= surface.Height()) return;
    int wx = ((x & 0xFFFF) + 128) >> 8, wy = ((y & 0xFFFF) + 128) >> 8;
    const int weights[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    TColor32 rgb = color & 0x00FFFFFF;
    for (int n = 0; n < 4; ++n) {
        int a = (alpha * weights[n] + 0x8000) >> 16;
        if (a > 0) surface.BlendPixel(ix + (n & 1), iy + (n >> 1), rgb | TColor32(a) << 24);
    }
}

// Sample k lies k pixels along the unit direction, so a 2.5 px line gives samples 0, 1 and 2.
void LineSmoothFixed(TBitmap32& surface, TFixed x1, TFixed y1, TFixed x2, TFixed y2,
                     TColor32 color) {
    if (surface.Empty() || AlphaComponent(color) == 0) return;
    double dx = double(x2) - x1, dy = double(y2) - y1;
    double len = std::sqrt(dx * dx + dy * dy); // fixed units
    if (len < 256.0) return;                   // shorter than 1/256 pixel
    double ux = dx / len, uy = dy / len;
    // Sample k sits k pixels along the line; keep the samples that can touch the surface.
    double sMin = 0, sMax = std::ceil(len / 65536.0) - 1;
    // Solves start + k * u = -1 and = size for k, widened by floor and ceil. A zero direction
    // either keeps every sample or, if that axis lies off the surface, none (sMax = -1).
    auto clip = [&](double start, double u, double size) {
        if (u == 0) {
            if (start <= -1 || start >= size) sMax = -1;
            return;
        }
        double a = (-1 - start) / u, b = (size - start) / u;
        if (a > b) std::swap(a, b);
        sMin = std::max(sMin, std::floor(a));
        sMax = std::min(sMax, std::ceil(b));
    };
    clip(x1 / 65536.0, ux, surface.Width());
    clip(y1 / 65536.0, uy, surface.Height());
    for (int64_t k = int64_t(sMin); k <= int64_t(sMax); ++k) {
        double px = x1 + k * ux * 65536.0, py = y1 + k * uy * 65536.0;
        BlendPixelSmooth(surface, SaturateRound(px), SaturateRound(py), color);
    }
}

// Vertices are rounded to whole pixels before LineBlend, so sub-pixel positions do not reach this
// path.
void PolylineBlend(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                   bool closed) {
    size_t n = points.size();
    if (n < 2 || surface.Empty()) return;
    auto at = [&](size_t i, int& x, int& y) {
        x = FixedRound(points[i].X);
        y = FixedRound(points[i].Y);
    };
    int x1, y1, x2, y2;
    for (size_t i = 0; i + 1 < n; ++i) {
        at(i, x1, y1);
        at(i + 1, x2, y2);
        surface.LineBlend(x1, y1, x2, y2, color);
    }
    at(n - 1, x1, y1);
    if (closed) {
        at(0, x2, y2);
        surface.LineBlend(x1, y1, x2, y2, color);
    } else {
        surface.BlendPixel(x1, y1, color);
    }
}

namespace {

// With round, each vertex is snapped to a whole pixel but stays in fixed-point form for
// LineSmoothFixed.
void PolylineSmoothWith(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                        bool closed, bool round) {
    size_t n = points.size();
    if (n < 2 || surface.Empty()) return;
    auto at = [&](size_t i) {
        TFixedPoint p = points[i];
        if (round) p = {IntToFixed(FixedRound(p.X)), IntToFixed(FixedRound(p.Y))};
        return p;
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        TFixedPoint a = at(i), b = at(i + 1);
        LineSmoothFixed(surface, a.X, a.Y, b.X, b.Y, color);
    }
    TFixedPoint last = at(n - 1);
    if (closed) {
        TFixedPoint first = at(0);
        LineSmoothFixed(surface, last.X, last.Y, first.X, first.Y, color);
    } else {
        BlendPixelSmooth(surface, last.X, last.Y, color);
    }
}

} // namespace

void PolylineSmoothRounded(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                           bool closed) {
    PolylineSmoothWith(surface, points, color, closed, true);
}

void PolylineSmooth(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                    bool closed) {
    PolylineSmoothWith(surface, points, color, closed, false);
}

// One sample per row at the centre; a span [xa, xb) covers the pixels whose centres lie inside it.
// For example, 2.5..5.5 gives pixels 2, 3 and 4. If scratch growth throws bad_alloc, the rows
// already blended stay drawn.
void PolygonFill(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines, TColor32 color,
                 TPolyFillMode fillMode) {
    if (surface.Empty() || AlphaComponent(color) == 0) return;
    try {
        TScratch& s = Scratch();
        BuildEdges(outlines, s.edges);
        int first, last;
        if (!RowRange(s.edges, surface.Height(), first, last)) return;
        TActiveEdges active(s.edges, s.active);
        int width = surface.Width();
        for (int row = first; row < last && !active.Done(); ++row) {
            active.Crossings(row + 0.5, s.crossings);
            WalkSpans(s.crossings, fillMode, [&](double xa, double xb) {
                int a = PixelStart(xa, width), b = PixelStart(xb, width);
                if (a < b)
                    BlendRun(surface.PixelPtr(a, row, b - a), b - a, color, surface.CombineMode);
            });
        }
    } catch (const std::bad_alloc&) {
    }
}

void PolygonFillSmooth(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                       TColor32 color, TPolyFillMode fillMode, TAntialiasQuality quality) {
    if (surface.Empty() || AlphaComponent(color) == 0) return;
    try {
        TScratch& s = Scratch();
        BuildEdges(outlines, s.edges);
        int first, last;
        if (!RowRange(s.edges, surface.Height(), first, last)) return;
        int width = surface.Width();
        // Coverage per row as differences: a span adds at its start and takes away at its
        // end, both split between two cells by the sub-pixel position.
        s.cover.assign(size_t(width) + 2, 0);
        int32_t* cover = s.cover.data();
        int subs = SubScanlines(quality), shift = Log2(subs);
        TActiveEdges active(s.edges, s.active);
        for (int row = first; row < last && !active.Done(); ++row) {
            // lo and hi bound the touched cells; hi staying at -1 means no span fell in this row.
            int lo = INT_MAX, hi = -1;
            for (int sub = 0; sub < subs; ++sub) {
                active.Crossings(SampleY(row, sub, subs), s.crossings);
                WalkSpans(s.crossings, fillMode, [&](double xa, double xb) {
                    int qa = Quantize(xa, width), qb = Quantize(xb, width);
                    if (qa >= qb) return;
                    // For a span 1.25..3.5, qa = 320 and qb = 896. This adds 192 and 64 to cells 1
                    // and 2 and takes away 128 from cells 3 and 4. The running sums then give 192,
                    // 256, 128 and 0, which are the exact overlaps.
                    cover[qa >> 8] += 256 - (qa & 255);
                    cover[(qa >> 8) + 1] += qa & 255;
                    cover[qb >> 8] -= 256 - (qb & 255);
                    cover[(qb >> 8) + 1] -= qb & 255;
                    lo = std::min(lo, qa >> 8);
                    hi = std::max(hi, (qb >> 8) + 1);
                });
            }
            if (hi < 0) continue;
            // Cells width and width + 1 hold only closing terms and have no pixel.
            int end = std::min(hi, width - 1);
            int64_t sum = 0;
            for (int x = lo; x <= end;) {
                sum += cover[x];
                // NextNonZero returns end + 1 when nothing changes, so the last run reaches the
                // right end.
                int next = NextNonZero(cover, x + 1, end); // the coverage holds till there
                int alpha = CoverageAlpha(sum, shift);
                if (alpha > 0)
                    BlendRun(surface.PixelPtr(x, row, next - x), next - x, ScaleAlpha(color, alpha),
                             surface.CombineMode);
                x = next;
            }
            // Only the touched range is reset, so the cost follows the shape's extent rather than
            // the surface width, and the next row starts from zero.
            std::fill(cover + lo, cover + hi + 1, 0);
        }
    } catch (const std::bad_alloc&) {
    }
}

void PolygonFill(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                 TPolyFillMode fillMode) {
    // A single outline is wrapped so it goes through the multi-outline fill.
    PolygonFill(surface, TArrayOfArrayOfFixedPoint{points}, color, fillMode);
}

void PolygonFillSmooth(TBitmap32& surface, const TArrayOfFixedPoint& points, TColor32 color,
                       TPolyFillMode fillMode, TAntialiasQuality quality) {
    PolygonFillSmooth(surface, TArrayOfArrayOfFixedPoint{points}, color, fillMode, quality);
}

// ---- references ----

namespace {

// Tests every edge with no active list, so these crossings do not depend on TActiveEdges.
void AllCrossings(const std::vector<TEdge>& edges, double y, std::vector<TCrossing>& out) {
    out.clear();
    for (const TEdge& e : edges)
        if (EdgeActive(e, y)) out.push_back({EdgeX(e, y), e.dir});
    std::sort(out.begin(), out.end(),
              [](const TCrossing& a, const TCrossing& b) { return a.x < b.x; });
}

} // namespace

// A pixel is inside when the winding of the crossings whose PixelStart is at or left of it says
// so, the same pixel mapping the fast fill's spans use. Every row and pixel of the surface is
// visited.
void PolygonFillReference(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                          TColor32 color, TPolyFillMode fillMode) {
    std::vector<TEdge> edges;
    std::vector<TCrossing> crossings;
    BuildEdges(outlines, edges);
    int width = surface.Width();
    for (int y = 0; y < surface.Height(); ++y) {
        AllCrossings(edges, y + 0.5, crossings);
        for (int x = 0; x < width; ++x) {
            int winding = 0;
            for (const TCrossing& c : crossings)
                if (PixelStart(c.x, width) <= x) winding += c.dir;
            if (Inside(winding, fillMode)) surface.BlendPixel(x, y, color);
        }
    }
}

// Adds each span's overlap with [x * 256, (x + 1) * 256) directly. The running sums of the fast
// fill's difference cells come to these same per-pixel totals.
void PolygonFillSmoothReference(TBitmap32& surface, const TArrayOfArrayOfFixedPoint& outlines,
                                TColor32 color, TPolyFillMode fillMode, TAntialiasQuality quality) {
    std::vector<TEdge> edges;
    std::vector<TCrossing> crossings;
    BuildEdges(outlines, edges);
    int width = surface.Width();
    int subs = SubScanlines(quality), shift = Log2(subs);
    std::vector<int64_t> cover(size_t(std::max(width, 0)));
    for (int y = 0; y < surface.Height(); ++y) {
        std::fill(cover.begin(), cover.end(), 0);
        for (int sub = 0; sub < subs; ++sub) {
            AllCrossings(edges, SampleY(y, sub, subs), crossings);
            WalkSpans(crossings, fillMode, [&](double xa, double xb) {
                int qa = Quantize(xa, width), qb = Quantize(xb, width);
                for (int x = 0; x < width; ++x) {
                    int overlap = std::min(qb, (x + 1) * 256) - std::max(qa, x * 256);
                    if (overlap > 0) cover[size_t(x)] += overlap;
                }
            });
        }
        for (int x = 0; x < width; ++x) {
            int alpha = CoverageAlpha(cover[size_t(x)], shift);
            if (alpha > 0) surface.BlendPixel(x, y, ScaleAlpha(color, alpha));
        }
    }
}

} // namespace vantorel
