/*
 * Draws a rounded rectangle once, when its settings are loaded. LoadFromIni reads the colour, fill
 * flag and roundness, then calls DrawThroughLayer, which calls DrawShape with the output's size.
 * DrawShape draws the shape as an antialiased fill, with an optional offset shadow, or as a thin
 * outline.
 */
#include "outputs/RoundedRectOutput.h"

#include <algorithm>

#include "graphics/ShapeHelpers.h"
#include "outputs/ColorText.h"

namespace vantorel {

namespace {
constexpr int kAntialiasedFill = kStyleFilled | kStyleSmooth;
} // namespace

void TRoundedRectOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Filled = ini.ReadBool(section, "Filled", Filled);
    Roundness = ini.ReadInteger(section, "Roundness", Roundness);
    DrawThroughLayer();
}

void TRoundedRectOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TRoundedRectOutput");
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteBool(section, "Filled", Filled);
    ini.WriteInteger(section, "Roundness", Roundness);
    TOutputBase::SaveToIni(ini, section);
}

void TRoundedRectOutput::DrawShape(TBitmap32& layer, int x, int y, int w, int h) {
    auto rect = [&](int x1, int y1, int x2, int y2) {
        return FixedRect(TRect{x + x1, y + y1, x + x2, y + y2});
    };
    // Roundness is a percentage of the shorter side: Roundness 50 with w 40 and h 20 gives a
    // radius of 10 pixels.
    const TFixed radius = Fixed(Roundness * double(std::min(w, h)) / 100.0);
    if (Filled && DoShadow) {
        const int sx = ShadowXOffset, sy = ShadowYOffset;
        // The shadow fills from (sx, sy) to the far corner, and the body is shrunk by the same
        // amounts, so together they stay within w x h.
        DrawRoundedRect(layer, rect(sx, sy, w, h), radius, kAntialiasedFill, ShadowColor);
        DrawRoundedRect(layer, rect(0, 0, w - sx, h - sy), radius, kAntialiasedFill, Color);
    } else if (Filled) {
        DrawRoundedRect(layer, rect(0, 0, w, h), radius, kAntialiasedFill, Color);
    } else {
        // The outline ends at w - 1 and h - 1 so that its last row and column fall inside the
        // output.
        DrawRoundedRect(layer, rect(0, 0, w - 1, h - 1), radius, kStyleSmoothSubPixel, Color);
    }
}

} // namespace vantorel
