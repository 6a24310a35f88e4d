#include "graphics/Polygon32.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

struct TVec {
    double x, y;
    TVec operator+(TVec o) const { return {x + o.x, y + o.y}; }
    TVec operator-(TVec o) const { return {x - o.x, y - o.y}; }
    TVec operator*(double k) const { return {x * k, y * k}; }
    double Dot(TVec o) const { return x * o.x + y * o.y; }
};

TVec Unit(TVec v) {
    double len = std::sqrt(v.Dot(v));
    return {v.x / len, v.y / len};
}

// Offsets one cyclic outline (no repeated neighbours, at least two points) by d pixels along
// side x (dy, -dx) of each edge.
void GrowOutline(const std::vector<TVec>& p, double d, double side, double sharpness,
                 TArrayOfFixedPoint& out) {
    size_t n = p.size();
    auto dir = [&](size_t i) { return Unit(p[(i + 1) % n] - p[i]); };
    auto normal = [&](TVec u) { return TVec{u.y, -u.x} * side; };
    auto emit = [&](TVec v) { out.push_back(FixedPoint(v.x, v.y)); };
    for (size_t i = 0; i < n; ++i) {
        TVec v = p[i];
        TVec d1 = dir((i + n - 1) % n), d2 = dir(i);
        TVec m1 = normal(d1), m2 = normal(d2);
        double cosT = m1.Dot(m2);
        double gap = m2.Dot(d1);
        if (cosT < -0.9999) {
            // The path turns back on itself: a cap across the end.
            double c = sharpness * 2 * d;
            emit(v + m1 * d + d1 * c);
            emit(v + m2 * d + d1 * c);
        } else if (gap > 1e-9) {
            // Outer corner: cut perpendicular to the bisector at distance c.
            double cosPhi = std::sqrt((1 + cosT) / 2), sinPhi = std::sqrt((1 - cosT) / 2);
            double miter = d / cosPhi, bevel = d * cosPhi;
            double c = bevel + sharpness * (std::min(miter, 2 * d) - bevel);
            if (c >= miter * (1 - 1e-9)) {
                emit(v + (m1 + m2) * (d / (1 + cosT)));
            } else {
                double t = (c - bevel) / sinPhi;
                emit(v + m1 * d + d1 * t);
                emit(v + m2 * d - d2 * t);
            }
        } else if (gap < -1e-9) {
            // Inner corner: where the offset edges meet, unless that lies far away.
            if (cosT > -0.8) {
                emit(v + (m1 + m2) * (d / (1 + cosT)));
            } else {
                emit(v + m1 * d);
                emit(v);
                emit(v + m2 * d);
            }
        } else {
            emit(v + m1 * d);
        }
    }
}

} // namespace

void TPolygon32::Add(const TFixedPoint& point) {
    if (points_.empty()) points_.emplace_back();
    points_.back().push_back(point);
}

void TPolygon32::NewLine() {
    if (points_.empty() || !points_.back().empty()) points_.emplace_back();
}

void TPolygon32::DrawFill(TBitmap32& surface, TColor32 color) const {
    if (Antialiased)
        PolygonFillSmooth(surface, points_, color, FillMode, AntialiasQuality);
    else
        PolygonFill(surface, points_, color, FillMode);
}

void TPolygon32::DrawEdge(TBitmap32& surface, TColor32 color) const {
    for (const TArrayOfFixedPoint& outline : points_) {
        if (Antialiased)
            PolylineSmooth(surface, outline, color, Closed);
        else
            PolylineBlend(surface, outline, color, Closed);
    }
}

TPolygon32 TPolygon32::Grow(TFixed delta, float edgeSharpness) const {
    TPolygon32 result = *this;
    if (delta == 0) return result;
    double sharpness = edgeSharpness > 0 ? std::min(double(edgeSharpness), 0.99) : 0.0;
    result.points_.clear();
    result.Closed = true;
    std::vector<TVec> p;
    for (const TArrayOfFixedPoint& outline : points_) {
        p.clear();
        for (const TFixedPoint& q : outline) {
            TVec v{FixedToFloat(q.X), FixedToFloat(q.Y)};
            if (p.empty() || v.x != p.back().x || v.y != p.back().y) p.push_back(v);
        }
        while (p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
        if (p.size() < 2) continue;
        if (!Closed && p.size() > 2) {
            // Walk back along the line so its outline goes round both sides.
            for (size_t i = p.size() - 2; i > 0; --i) p.push_back(p[i]);
        }
        double area = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const TVec& a = p[i];
            const TVec& b = p[(i + 1) % p.size()];
            area += a.x * b.y - b.x * a.y;
        }
        // With y growing downwards a positive area runs clockwise, and (dy, -dx) points out.
        double side = (area < 0 ? -1.0 : 1.0) * (delta < 0 ? -1.0 : 1.0);
        TArrayOfFixedPoint grown;
        GrowOutline(p, std::fabs(FixedToFloat(delta)), side, sharpness, grown);
        result.points_.push_back(std::move(grown));
    }
    return result;
}

} // namespace vantorel
