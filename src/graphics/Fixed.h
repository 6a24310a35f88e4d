#pragma once
// Coordinates: integer pixels, 16.16 fixed point and single-precision floats, with the
// conversions between them. Conversions saturate so that wild input never overflows.
#include <cmath>
#include <cstdint>
#include <vector>

namespace vantorel {

using TFixed = int32_t;

constexpr TFixed FixedOne = 0x10000;
constexpr TFixed FixedHalf = 0x8000;

struct TFixedPoint {
    TFixed X = 0;
    TFixed Y = 0;
    bool operator==(const TFixedPoint&) const = default;
};

using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    bool operator==(const TFloatRect&) const = default;
};

struct TFixedRect {
    TFixed Left = 0;
    TFixed Top = 0;
    TFixed Right = 0;
    TFixed Bottom = 0;
    bool operator==(const TFixedRect&) const = default;
};

// Rounds to nearest, halves to even; NaN becomes 0 and the result saturates.
inline int32_t SaturateRound(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(std::nearbyint(v));
}

inline TFixed Fixed(double v) {
    return SaturateRound(v * 65536.0);
}
inline TFixedPoint FixedPoint(double x, double y) {
    return {Fixed(x), Fixed(y)};
}
constexpr double FixedToFloat(TFixed v) {
    return v / 65536.0;
}

// Pixel that holds the fixed coordinate when pixel x covers [x, x + 1).
constexpr int FixedFloor(TFixed v) {
    return v >> 16;
}
constexpr int FixedCeil(TFixed v) {
    return int((int64_t(v) + 0xFFFF) >> 16);
}
constexpr int FixedRound(TFixed v) {
    return int((int64_t(v) + FixedHalf) >> 16);
}

// Edges beyond the fixed range are pinned to it instead of wrapping.
constexpr TFixed IntToFixed(int v) {
    return v > 32767 ? INT32_MAX : (v < -32768 ? INT32_MIN : TFixed(uint32_t(v) << 16));
}

constexpr TFixedRect FixedRect(const TRect& r) {
    return {IntToFixed(r.Left), IntToFixed(r.Top), IntToFixed(r.Right), IntToFixed(r.Bottom)};
}

inline TFixedRect FixedRect(const TFloatRect& r) {
    return {Fixed(r.Left), Fixed(r.Top), Fixed(r.Right), Fixed(r.Bottom)};
}

inline TRect MakeRect(const TFloatRect& r) {
    return {SaturateRound(r.Left), SaturateRound(r.Top), SaturateRound(r.Right),
            SaturateRound(r.Bottom)};
}

constexpr TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
            a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
    if (r.Empty()) return {};
    return r;
}

} // namespace vantorel
