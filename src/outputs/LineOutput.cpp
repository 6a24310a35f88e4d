/*
 * Draws a straight line at LineAngle through the rectangle's centre, only when the config is
 * loaded. The shadow copy at the shadow offset is drawn first, then the line over it. The line is
 * built as a two-point polygon grown by half LineWidth, and its edge and, if Filled, its fill are
 * drawn into the surface.
 */
#include "outputs/LineOutput.h"

#include <cmath>
#include <numbers>

#include "graphics/Polygon32.h"
#include "outputs/ColorText.h"

namespace vantorel {

void TLineOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    LineWidth = ini.ReadInteger(section, "LineWidth", LineWidth);
    Filled = ini.ReadBool(section, "Filled", Filled);
    LineAngle = ini.ReadInteger(section, "LineAngle", LineAngle);
    if (DoShadow) DrawLine(ShadowXOffset, ShadowYOffset, ShadowColor);
    DrawLine(0, 0, Color);
}

void TLineOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TLineOutput");
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteInteger(section, "LineWidth", LineWidth);
    ini.WriteBool(section, "Filled", Filled);
    ini.WriteInteger(section, "LineAngle", LineAngle);
    TOutputBase::SaveToIni(ini, section);
}

void TLineOutput::DrawLine(double dx, double dy, TColor32 color) {
    if (Surface->Empty()) return;
    const IntRect r = RoundedRect();
    // The endpoints lie on the ellipse with the rectangle's half-width and half-height. The sine
    // is subtracted because surface y grows downward, so 90 degrees gives (cx, cy - hh) and (cx,
    // cy + hh).
    const double cx = (r.Left + r.Right) / 2.0 + dx, cy = (r.Top + r.Bottom) / 2.0 + dy;
    const double hw = Width() / 2.0, hh = Height() / 2.0;
    const double a = LineAngle * std::numbers::pi / 180.0;
    TPolygon32 line;
    line.Antialiased = true;
    line.FillMode = pfWinding;
    line.Add(FixedPoint(cx + std::cos(a) * hw, cy - std::sin(a) * hh));
    line.Add(FixedPoint(cx - std::cos(a) * hw, cy + std::sin(a) * hh));
    const TPolygon32 outline = line.Grow(Fixed(LineWidth / 2.0), 0.5f);
    outline.DrawEdge(*Surface, color);
    if (Filled) outline.DrawFill(*Surface, color);
}

} // namespace vantorel
