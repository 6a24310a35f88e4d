/*
 * Draws a source rectangle of one bitmap into a destination rectangle of another. TransferBitmap
 * trims to the part of the source that exists and copies row by row when sizes match. Otherwise it
 * clips each axis by the nearest-sample map and runs StretchNearest or StretchKernel.
 * StretchKernel builds per-axis tap tables with BuildAxis, filters source rows horizontally into a
 * small row cache as premultiplied floats, sums cached rows vertically and unpremultiplies. Every
 * written row goes through ComposeRow.
 */
#include "graphics/Resampler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "graphics/Blend.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vantorel {

namespace {

constexpr double kPi = std::numbers::pi;
// Cache of horizontally filtered rows kept below this many bytes.
constexpr size_t kRowCacheBytes = size_t(16) << 20;

// Opaque mode overwrites the destination; any other mode blends with the source's CombineMode and
// MasterAlpha.
void ComposeRow(const TBitmap32& src, const TColor32* from, TColor32* to, int count) {
    if (src.DrawMode == dmOpaque)
        std::copy_n(from, count, to);
    else
        CombineLine(from, to, count, src.CombineMode, src.MasterAlpha);
}

double Sinc(double x) {
    // The limit of sin(πx)/(πx) at 0, where the division would be 0/0.
    if (x == 0) return 1;
    x *= kPi;
    return std::sin(x) / x;
}

// Where a destination range lands: destination index d samples the source at
// srcStart + (d - dstStart + 0.5) * srcLen / dstLen.
struct TAxisMap {
    // 64-bit lengths, so Right minus Left of int rectangles cannot overflow.
    int64_t dstStart, dstLen, srcStart, srcLen;
    // Example: 4 source pixels onto 2, both starting at 0. d = 0 samples 1.0 and d = 1 samples
    // 3.0, the borders between source pixels 0 and 1 and between 2 and 3.
    double Sample(int64_t d) const {
        return srcStart + (double(d - dstStart) + 0.5) * double(srcLen) / double(dstLen);
    }
    int64_t NearestIndex(int64_t d) const {
        // floor of Sample(d), kept in integers so nearest is exact.
        __int128 num = __int128(2 * (d - dstStart) + 1) * srcLen;
        // __int128 keeps the product exact for any 64-bit lengths. In the example above, d = 1
        // gives num = 12 and 12 / 4 = 3.
        return srcStart + int64_t(num / (2 * dstLen));
    }
};

// Destination indices [lo, hi) that lie on the destination surface and whose nearest source
// index lies in [validLo, validHi).
void ClipAxis(const TAxisMap& map, int dstSize, int validLo, int validHi, int64_t& lo,
              int64_t& hi) {
    // The nearest index never decreases along the axis, so both ends are binary searches.
    auto firstReaching = [&map](int64_t a, int64_t b, int64_t index) {
        // Returns b when no index in [a, b) reaches the target, so an axis entirely outside the
        // valid part gives an empty range.
        while (a < b) {
            int64_t mid = a + (b - a) / 2;
            if (map.NearestIndex(mid) >= index)
                b = mid;
            else
                a = mid + 1;
        }
        return a;
    };
    int64_t a = std::max<int64_t>(map.dstStart, 0);
    int64_t b = std::min<int64_t>(map.dstStart + map.dstLen, dstSize);
    // The destination rectangle lies wholly off the surface on this axis.
    if (b <= a) {
        lo = hi = 0;
        return;
    }
    lo = firstReaching(a, b, validLo);
    // Searching from lo is enough because the map is monotone. Indices in [lo, hi) then map into
    // [validLo, validHi).
    hi = firstReaching(lo, b, validHi);
}

// out = sum of w[k] x px[4k .. 4k + 3]: one pixel's four premultiplied channels.
inline void MultiplyAdd(float* out, const float* w, const float* px, int count) {
#if defined(__SSE2__)
    // The four channels of one pixel share a register; each tap adds its weight times that pixel.
    __m128 v = _mm_setzero_ps();
    for (int k = 0; k < count; ++k, px += 4)
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px)));
    _mm_storeu_ps(out, v);
#else
    float v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    for (int k = 0; k < count; ++k, px += 4) {
        v0 += w[k] * px[0];
        v1 += w[k] * px[1];
        v2 += w[k] * px[2];
        v3 += w[k] * px[3];
    }
    out[0] = v0;
    out[1] = v1;
    out[2] = v2;
    out[3] = v3;
#endif
}

// acc += w x row over `pixels` pixels of four channels.
inline void AddScaled(float* acc, const float* row, float w, size_t pixels) {
#if defined(__SSE2__)
    __m128 weight = _mm_set1_ps(w);
    // Each step updates the four floats of one pixel.
    for (size_t i = 0; i < pixels * 4; i += 4)
        _mm_storeu_ps(acc + i,
                      _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(weight, _mm_loadu_ps(row + i))));
#else
    for (size_t i = 0; i < pixels * 4; ++i) acc[i] += w * row[i];
#endif
}

struct TTaps {
    int first = 0;     // source index of the first weight
    int count = 0;     // number of weights
    size_t offset = 0; // into TAxisWeights::weights
    int nearest = 0;   // source index for a fully transparent result's colour
};

// Tap tables of one axis over [lo, hi). weights holds every run back to back, and maxCount is the
// longest run, which sizes StretchKernel's row cache.
struct TAxisWeights {
    std::vector<TTaps> taps;
    std::vector<float> weights;
    int maxCount = 0;
};

void BuildAxis(const TAxisMap& map, int64_t lo, int64_t hi, int validLo, int validHi,
               TStretchFilter filter, TAxisWeights& out) {
    double scale = double(map.srcLen) / double(map.dstLen);
    // A scale above 1 means several source pixels fall on each destination pixel.
    bool shrink = scale > 1;
    TStretchFilter kernel = filter;
    // Draft shrinks with a box as wide as one destination pixel, and enlarges linearly.
    if (filter == sfDraft) kernel = shrink ? sfNearest : sfLinear; // box when shrinking
    double width = shrink ? scale : 1.0;
    // Example: 4 onto 2 with linear gives scale 2, width 2 and radius 2 source pixels.
    double radius = (kernel == sfNearest ? 0.5 : FilterRadius(kernel)) * width;
    out.taps.assign(size_t(hi - lo), {});
    out.weights.clear();
    std::vector<double> scratch;
    for (int64_t d = lo; d < hi; ++d) {
        double u = map.Sample(d);
        // One extra index on each side guards against rounding at the kernel's edge; indices
        // outside the valid part are folded in below.
        int64_t from = int64_t(std::floor(u - 0.5 - radius)) - 1;
        int64_t to = int64_t(std::ceil(u - 0.5 + radius)) + 1;
        int first = int(std::clamp<int64_t>(from, validLo, validHi - 1));
        int last = int(std::clamp<int64_t>(to, validLo, validHi - 1));
        // scratch covers only clamped indices, so its length is bounded by the valid range.
        scratch.assign(size_t(last - first + 1), 0.0);
        double sum = 0;
        for (int64_t i = from; i <= to; ++i) {
            double x = (double(i) + 0.5 - u) / width;
            double w;
            if (kernel == sfNearest)
                w = (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
            else
                w = FilterKernel(kernel, x);
            if (w == 0) continue;
            // Edge pixels repeat beyond the source part.
            int idx = int(std::clamp<int64_t>(i, validLo, validHi - 1));
            // Worked case (4 onto 2, linear, u = 1.0): i = -1 weighs 0.25, i = 0 and 1 weigh 0.75
            // each, and i = 2 weighs 0.25. Index -1 folds onto 0, giving scratch 1.0, 0.75, 0.25,
            // and after dividing by the sum 2 the taps become 0.5, 0.375, 0.125.
            scratch[size_t(idx - first)] += w;
            sum += w;
        }
        int nearest = int(std::clamp<int64_t>(map.NearestIndex(d), validLo, validHi - 1));
        // When no weight survives, the destination copies its nearest source pixel instead of
        // dividing by zero.
        if (std::fabs(sum) < 1e-9) {
            scratch.assign(scratch.size(), 0.0);
            scratch[size_t(nearest - first)] = 1;
            sum = 1;
        }
        // Trim zero weights at both ends.
        int a = 0, b = int(scratch.size()) - 1;
        while (a < b && scratch[size_t(a)] == 0) ++a;
        while (b > a && scratch[size_t(b)] == 0) --b;
        TTaps& t = out.taps[size_t(d - lo)];
        t.first = first + a;
        t.count = b - a + 1;
        t.offset = out.weights.size();
        t.nearest = nearest;
        // Sampled kernel values need not add up to 1 (2.0 in the example above), so dividing by
        // sum keeps flat areas at their level.
        for (int k = a; k <= b; ++k) out.weights.push_back(float(scratch[size_t(k)] / sum));
        out.maxCount = std::max(out.maxCount, t.count);
    }
}

void StretchNearest(TBitmap32& dst, const TAxisMap& mx, const TAxisMap& my, int64_t x0, int64_t x1,
                    int64_t y0, int64_t y1, const TBitmap32& src) {
    // The source column of each destination column is computed once and reused on every row.
    std::vector<int> columns(size_t(x1 - x0));
    for (int64_t x = x0; x < x1; ++x) columns[size_t(x - x0)] = int(mx.NearestIndex(x));
    std::vector<TColor32> row(columns.size());
    int64_t lastSrcY = -1;
    for (int64_t y = y0; y < y1; ++y) {
        int64_t sy = my.NearestIndex(y);
        // Destination rows that share a source row reuse the gathered pixels, as happens when
        // enlarging.
        if (sy != lastSrcY) {
            const TColor32* line = src.ScanLine(int(sy));
            for (size_t i = 0; i < columns.size(); ++i) row[i] = line[columns[i]];
            lastSrcY = sy;
        }
        ComposeRow(src, row.data(), dst.PixelPtr(int(x0), int(y), int(row.size())),
                   int(row.size()));
    }
}

void StretchKernel(TBitmap32& dst, const TAxisMap& mx, const TAxisMap& my, int64_t x0, int64_t x1,
                   int64_t y0, int64_t y1, const TBitmap32& src, const TRect& valid,
                   TStretchFilter filter) {
    TAxisWeights ax, ay;
    BuildAxis(mx, x0, x1, valid.Left, valid.Right, filter, ax);
    BuildAxis(my, y0, y1, valid.Top, valid.Bottom, filter, ay);
    size_t columns = size_t(x1 - x0);
    int validWidth = valid.Width();

    // One source row as premultiplied floats (a, r*a, g*a, b*a), then filtered horizontally
    // into a cache slot.
    std::vector<float> sourceRow(size_t(validWidth) * 4);
    // Enough slots for one destination row's vertical taps, capped by the roughly 16 MiB budget at
    // 16 bytes per column per slot, and never fewer than one.
    size_t slots = std::max<size_t>(
        1, std::min<size_t>(size_t(ay.maxCount), kRowCacheBytes / (columns * 16 + 1)));
    std::vector<float> cache(slots * columns * 4);
    std::vector<int64_t> slotRow(slots, -1);
    std::vector<float> acc(columns * 4);
    std::vector<TColor32> out(columns);

    auto filteredRow = [&](int sy) -> const float* {
        // Taps of one destination row cover consecutive source rows. When slots reaches maxCount
        // those rows land in different slots and do not evict each other; with fewer slots a row
        // may be filtered again.
        size_t slot = size_t(sy) % slots;
        float* dstRow = cache.data() + slot * columns * 4;
        if (slotRow[slot] == sy) return dstRow;
        const TColor32* line = src.ScanLine(sy);
        for (int x = 0; x < validWidth; ++x) {
            TColor32 c = line[valid.Left + x];
            // Premultiplied, so the sums weigh each colour by its alpha. a runs 0 to 255 and
            // colour terms up to 255 x 255.
            float a = float(c >> 24);
            float* s = sourceRow.data() + size_t(x) * 4;
            s[0] = a;
            s[1] = float((c >> 16) & 0xFF) * a;
            s[2] = float((c >> 8) & 0xFF) * a;
            s[3] = float(c & 0xFF) * a;
        }
        for (size_t cx = 0; cx < columns; ++cx) {
            const TTaps& t = ax.taps[cx];
            const float* w = ax.weights.data() + t.offset;
            // t.first is clamped into the valid columns, so px starts inside sourceRow, whose
            // index 0 is column valid.Left.
            const float* px = sourceRow.data() + size_t(t.first - valid.Left) * 4;
            MultiplyAdd(dstRow + cx * 4, w, px, t.count);
        }
        slotRow[slot] = sy;
        return dstRow;
    };

    for (int64_t y = y0; y < y1; ++y) {
        const TTaps& t = ay.taps[size_t(y - y0)];
        const float* w = ay.weights.data() + t.offset;
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < t.count; ++k)
            AddScaled(acc.data(), filteredRow(t.first + k), w[k], columns);
        const TColor32* nearestLine = src.ScanLine(t.nearest);
        for (size_t cx = 0; cx < columns; ++cx) {
            const float* v = acc.data() + cx * 4;
            // Kernels with negative lobes (Lanczos, Mitchell) can overshoot, so alpha is clamped
            // before rounding.
            float a = std::clamp(v[0], 0.0f, 255.0f);
            int alpha = int(a + 0.5f);
            if (alpha == 0) {
                // Nothing to weigh colours by: keep the colour of the nearest pixel.
                out[cx] = nearestLine[ax.taps[cx].nearest] & 0x00FFFFFF;
                continue;
            }
            // Colours by the unclamped weight they were summed with.
            float inv = 1.0f / v[0];
            auto channel = [inv](float c) {
                // Dividing the premultiplied sums by the same alpha sum restores straight colour;
                // any overshoot is clamped to 0 to 255.
                return TColor32(std::clamp(c * inv, 0.0f, 255.0f) + 0.5f);
            };
            out[cx] = (TColor32(alpha) << 24) | (channel(v[1]) << 16) | (channel(v[2]) << 8) |
                      channel(v[3]);
        }
        ComposeRow(src, out.data(), dst.PixelPtr(int(x0), int(y), int(columns)), int(columns));
    }
}

} // namespace

// The support of each kernel in source pixels; BuildAxis multiplies it by the shrink factor.
double FilterRadius(TStretchFilter filter) {
    switch (filter) {
    case sfNearest:
        return 0.5;
    case sfDraft:
    case sfLinear:
    case sfCosine:
        return 1;
    case sfSpline:
    case sfMitchell:
        return 2;
    case sfLanczos:
        return 3;
    }
    // Fallback for values outside the listed enumerators.
    return 1;
}

// Symmetric kernels evaluated at |x|, zero beyond the radius that FilterRadius gives.
double FilterKernel(TStretchFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
    case sfNearest:
        return x < 0.5 ? 1 : 0;
    case sfDraft:
    case sfLinear:
        return x < 1 ? 1 - x : 0;
    case sfCosine:
        return x < 1 ? (std::cos(kPi * x) + 1) / 2 : 0;
    case sfSpline: // cubic B-spline
        // 2/3 at x = 0 and 1/6 at x = 1, so samples at whole-pixel spacing add up to 1.
        if (x < 1) return 2.0 / 3 - x * x + x * x * x / 2;
        if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
        return 0;
    case sfLanczos:
        return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case sfMitchell: { // B = C = 1/3
        constexpr double B = 1.0 / 3, C = 1.0 / 3;
        // At x = 0 this gives (6 - 2B) / 6, about 0.889; BuildAxis normalises the weights anyway.
        if (x < 1)
            return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x +
                    (6 - 2 * B)) /
                   6;
        if (x < 2)
            return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                    (8 * B + 24 * C)) /
                   6;
        return 0;
    }
    }
    return 0;
}

void TransferBitmap(TBitmap32& dst, const TRect& destRect, const TBitmap32& src,
                    const TRect& srcRect) {
    // Empty bitmaps or rectangles draw nothing.
    if (dst.Empty() || src.Empty() || destRect.Empty() || srcRect.Empty()) return;
    // Blending with no master alpha would leave the destination unchanged.
    if (src.DrawMode == dmBlend && src.MasterAlpha <= 0) return;
    TRect valid = IntersectRect(srcRect, src.BoundsRect());
    if (valid.Empty()) return;

    TAxisMap mx{destRect.Left, int64_t(destRect.Right) - destRect.Left, srcRect.Left,
                int64_t(srcRect.Right) - srcRect.Left};
    TAxisMap my{destRect.Top, int64_t(destRect.Bottom) - destRect.Top, srcRect.Top,
                int64_t(srcRect.Bottom) - srcRect.Top};

    // Equal sizes need only an offset, with no resampling.
    if (mx.dstLen == mx.srcLen && my.dstLen == my.srcLen) {
        // Same size: a shifted copy of the part of the source that exists.
        int64_t shiftX = mx.dstStart - mx.srcStart, shiftY = my.dstStart - my.srcStart;
        // Example: a srcRect starting at (10, 0) drawn at (0, 0) gives shiftX = -10, so source
        // column 10 lands on destination column 0.
        int64_t x0 = std::max<int64_t>(valid.Left + shiftX, 0);
        int64_t x1 = std::min<int64_t>(valid.Right + shiftX, dst.Width());
        int64_t y0 = std::max<int64_t>(valid.Top + shiftY, 0);
        int64_t y1 = std::min<int64_t>(valid.Bottom + shiftY, dst.Height());
        if (x1 <= x0 || y1 <= y0) return;
        for (int64_t y = y0; y < y1; ++y)
            ComposeRow(src, src.PixelPtr(int(x0 - shiftX), int(y - shiftY)),
                       dst.PixelPtr(int(x0), int(y), int(x1 - x0)), int(x1 - x0));
        return;
    }

    int64_t x0, x1, y0, y1;
    // Only destination pixels whose nearest source index lies in the valid part are touched; the
    // rest of the destination keeps its pixels.
    ClipAxis(mx, dst.Width(), valid.Left, valid.Right, x0, x1);
    ClipAxis(my, dst.Height(), valid.Top, valid.Bottom, y0, y1);
    if (x1 <= x0 || y1 <= y0) return;
    try {
        // Nearest needs no tap tables and no float staging.
        if (src.StretchFilter == sfNearest)
            StretchNearest(dst, mx, my, x0, x1, y0, y1, src);
        else
            StretchKernel(dst, mx, my, x0, x1, y0, y1, src, valid, src.StretchFilter);
    } catch (const std::bad_alloc&) {
        // Too large to stage: nothing is drawn.
    }
}

} // namespace vantorel
