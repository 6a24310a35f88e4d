/*
 * Settings and drawing for the ellipse output. Loading ends with DrawThroughLayer, and DrawShape
 * draws into a layer at the place and size it is given.
 */
#include "outputs/EllipseOutput.h"

#include "graphics/ShapeHelpers.h"
#include "outputs/ColorText.h"

namespace vantorel {

namespace {
constexpr int kAntialiasedFill = kStyleFilled | kStyleSmooth;
} // namespace

void TEllipseOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Filled = ini.ReadBool(section, "Filled", Filled);
    BorderWidth = ini.ReadInteger(section, "BorderWidth", BorderWidth);
    DrawThroughLayer();
}

void TEllipseOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TEllipseOutput");
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteBool(section, "Filled", Filled);
    ini.WriteInteger(section, "BorderWidth", BorderWidth);
    TOutputBase::SaveToIni(ini, section);
}

// Outlines are rings, each inset one pixel more than the last. A BorderWidth of 3 draws at insets
// 0, 1 and 2, but a width of 5 stops after inset 1, because 2i + 1 must stay below both w and h.
void TEllipseOutput::DrawShape(TBitmap32& layer, int x, int y, int w, int h) {
    auto rect = [&](int x1, int y1, int x2, int y2) {
        return FixedRect(TRect{x + x1, y + y1, x + x2, y + y2});
    };
    // The shadow and the body share the rectangle. A ShadowXOffset of 3 on a width of 40 puts the
    // shadow at x + 3 to x + 40 and the body at x to x + 37.
    if (Filled && DoShadow) {
        const int sx = ShadowXOffset, sy = ShadowYOffset;
        DrawEllipse(layer, rect(sx, sy, w, h), kAntialiasedFill, ShadowColor);
        DrawEllipse(layer, rect(0, 0, w - sx, h - sy), kAntialiasedFill, Color);
    } else if (Filled) {
        DrawEllipse(layer, rect(0, 0, w, h), kAntialiasedFill, Color);
    } else {
        // Rings past the middle are empty: stop there.
        for (int i = 0; i < BorderWidth && 2 * i + 1 < w && 2 * i + 1 < h; ++i)
            DrawEllipse(layer, rect(i, i, w - i - 1, h - i - 1), kStyleSmoothSubPixel, Color);
    }
}

} // namespace vantorel
