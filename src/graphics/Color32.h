#pragma once
// A colour as one ARGB word: alpha in bits 24-31, then red, green, blue. Not premultiplied.
#include <cstdint>

namespace vantorel {

using TColor32 = uint32_t;

constexpr TColor32 clBlack32 = 0xFF000000;
constexpr TColor32 clWhite32 = 0xFFFFFFFF;
constexpr TColor32 clTransparent32 = 0x00000000;
constexpr TColor32 clTransparentWhite32 = 0x00FFFFFF;

constexpr TColor32 Color32(int r, int g, int b, int a = 255) {
    return (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) |
           uint32_t(b & 0xFF);
}
constexpr uint8_t AlphaComponent(TColor32 c) {
    return uint8_t(c >> 24);
}
constexpr uint8_t RedComponent(TColor32 c) {
    return uint8_t(c >> 16);
}
constexpr uint8_t GreenComponent(TColor32 c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t BlueComponent(TColor32 c) {
    return uint8_t(c);
}

// Alpha clamped: negative keeps only the colour (alpha 0), 256 and more is 255.
constexpr TColor32 SetAlpha(TColor32 c, int a) {
    if (a < 0) a = 0;
    if (a > 255) a = 255;
    return (c & 0x00FFFFFF) | (uint32_t(a) << 24);
}

constexpr TColor32 LightenColor(TColor32 c, int amount) {
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    return Color32(clamp(RedComponent(c) + amount), clamp(GreenComponent(c) + amount),
                   clamp(BlueComponent(c) + amount), AlphaComponent(c));
}

} // namespace vantorel
