/*
 * Draws a rectangle onto the layer it is given in one of three ways: a solid block in Color, a
 * solid block over a ShadowColor block that is offset down and right, or BorderWidth nested
 * one-pixel frames. LoadFromIni calls DrawThroughLayer only after every setting has been read, so
 * that call sees the new Color, Filled and BorderWidth.
 */
#include "outputs/RectangleOutput.h"

#include "graphics/ShapeHelpers.h"
#include "outputs/ColorText.h"

namespace vantorel {

void TRectangleOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Filled = ini.ReadBool(section, "Filled", Filled);
    BorderWidth = ini.ReadInteger(section, "BorderWidth", BorderWidth);
    DrawThroughLayer();
}

void TRectangleOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TRectangleOutput");
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteBool(section, "Filled", Filled);
    ini.WriteInteger(section, "BorderWidth", BorderWidth);
    TOutputBase::SaveToIni(ini, section);
}

void TRectangleOutput::DrawShape(TBitmap32& layer, int x, int y, int w, int h) {
    auto rect = [&](int x1, int y1, int x2, int y2) {
        return FixedRect(TRect{x + x1, y + y1, x + x2, y + y2});
    };
    if (Filled && DoShadow) {
        const int sx = ShadowXOffset, sy = ShadowYOffset;
        DrawRoundedRect(layer, rect(sx, sy, w, h), 0, kStyleFilled, ShadowColor);
        // Example: w 50, h 30 with offsets of 2 put the shadow at (2,2)-(50,30) and the main block
        // at (0,0)-(47,28), so the shadow shows along the right and bottom.
        DrawRoundedRect(layer, rect(0, 0, w - sx - 1, h - sy), 0, kStyleFilled, Color);
    } else if (Filled) {
        // Without a shadow, the filled block starts one row above y.
        DrawRoundedRect(layer, rect(0, -1, w, h), 0, kStyleFilled, Color);
    } else {
        // Rings past the middle are empty rectangles: stop there.
        for (int i = 0; i < BorderWidth && 2 * i < w && 2 * i < h; ++i)
            DrawFrameRect(layer, TRect{x + i, y + i, x + w - i, y + h - i}, Color);
    }
}

} // namespace vantorel
