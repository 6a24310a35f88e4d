/*
 * Draws a dial pointer for the output's value. The value is clamped into the range from Min to
 * Max, turned into a fraction of that range, then into an angle. A line or polygon is then drawn
 * from the centre, moved by Offset, to the edge of the ellipse inscribed in the rectangle.
 * MultiColor blends the two colours, or the two alert colours, by that fraction. ShowPeak adds a
 * second pointer.
 */
#include "outputs/AnalogOutput.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/Polygon32.h"
#include "model/NumericText.h"
#include "outputs/ColorText.h"

namespace vantorel {

namespace {

constexpr double kPi = std::numbers::pi;

// A reversed range (Min above Max) is a dial that turns the other way, not an empty one.
long double ClampToRange(long double v, double a, double b) {
    return std::clamp<long double>(v, std::min(a, b), std::max(a, b));
}

// nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5 gives 2
// and 3.5 gives 4.
int RoundHalfEven(double v) {
    return int(std::nearbyint(v));
}

// Blends each byte of the two colours by f. A channel going from 0x00 to 0xFF at f = 0.5 gives
// 127.5, which rounds to 128.
TColor32 MixColor(TColor32 c1, TColor32 c2, double f) {
    auto channel = [&](int shift) {
        int a = int((c1 >> shift) & 0xFF), b = int((c2 >> shift) & 0xFF);
        return std::clamp(RoundHalfEven(a + (b - a) * f), 0, 255);
    };
    return Color32(channel(16), channel(8), channel(0), channel(24));
}

} // namespace

TAnalogOutput::TAnalogOutput(TBitmap32& surface) : TOutputBase(surface) {}

void TAnalogOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color1 = ReadColor(ini, section, "Color1", ColorText(Color1));
    Color2 = ReadColor(ini, section, "Color2", ColorText(Color2));
    Min = ini.ReadFloat(section, "Min", Min);
    Max = ini.ReadFloat(section, "Max", Max);
    Sweep = ini.ReadInteger(section, "Sweep", Sweep);
    StartAngle = ini.ReadInteger(section, "StartAngle", StartAngle);
    LineWidth = ini.ReadInteger(section, "LineWidth", LineWidth);
    BaseWidth = ini.ReadInteger(section, "BaseWidth", BaseWidth);
    PointerType = ini.ReadInteger(section, "PointerType", PointerType);
    MultiColor = ini.ReadBool(section, "MultiColor", MultiColor);
    Offset = ini.ReadInteger(section, "Offset", Offset);
}

void TAnalogOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TAnalogOutput");
    ini.WriteString(section, "Color1", ColorText(Color1));
    ini.WriteString(section, "Color2", ColorText(Color2));
    ini.WriteFloat(section, "Min", Min);
    ini.WriteFloat(section, "Max", Max);
    ini.WriteInteger(section, "Sweep", Sweep);
    ini.WriteInteger(section, "StartAngle", StartAngle);
    ini.WriteInteger(section, "LineWidth", LineWidth);
    ini.WriteInteger(section, "BaseWidth", BaseWidth);
    ini.WriteInteger(section, "PointerType", PointerType);
    ini.WriteBool(section, "MultiColor", MultiColor);
    ini.WriteInteger(section, "Offset", Offset);
    TOutputBase::SaveToIni(ini, section);
}

double TAnalogOutput::Fraction(long double value) const {
    // Guards the division. Min and Max both default to 0, so a dial with no range set rests at its
    // start angle.
    if (Max == Min) return 0;
    // A reversed range works out: Min 100, Max 0 and value 25 give (25 - 100) / (0 - 100) = 0.75.
    return double((value - Min) / (Max - Min));
}

double TAnalogOutput::Angle(double fraction) const {
    // StartAngle counts counter-clockwise from 3 o'clock, and a negative Sweep turns clockwise.
    // With 90 and -360, fraction 0 gives 0 (12 o'clock), and fraction 0.25 gives 90 degrees,
    // pointing at 3 o'clock.
    return 2 * kPi * ((90.0 - StartAngle) - Sweep * fraction) / 360.0;
}

TAnalogOutput::PointF TAnalogOutput::TipFor(long double value) const {
    const IntRect r = RoundedRect();
    const double w = Width(), h = Height();
    const double theta = Angle(Fraction(value));
    return {r.Left + w / 2 + std::sin(theta) * w / 2, r.Top + h / 2 - std::cos(theta) * h / 2};
}

void TAnalogOutput::DrawPointer(double fraction, TColor32 color) {
    // A pointer type outside 0 to 5 draws nothing.
    if (PointerType >= 6 || PointerType < 0) return;
    const IntRect r = RoundedRect();
    const int w = Width(), h = Height();
    const double theta = Angle(fraction);
    const double s = std::sin(theta), c = std::cos(theta);
    const double cx = r.Left + w / 2.0, cy = r.Top + h / 2.0;
    const double tipX = cx + s * w / 2, tipY = cy - c * h / 2;
    // Offset is a percentage of the radius along the pointer. An Offset of 20 on a dial 100 pixels
    // wide, pointing right, moves the base 10 pixels out from the centre.
    const double offX = s * w * Offset / 200.0, offY = -c * h * Offset / 200.0;
    const double baseX = cx + offX, baseY = cy + offY;
    // Growing the outline by half of LineWidth on each side makes the pointer LineWidth wide.
    const TFixed grow = Fixed(LineWidth / 2.0);

    TPolygon32 pointer;
    pointer.Antialiased = true;
    pointer.FillMode = pfWinding;
    const int kind = PointerType % 3; // 3, 4 and 5 draw like 0, 1 and 2
    if (kind == 0) {
        // A LineWidth of 0 draws a thin antialiased line to the tip, rounded to whole pixels.
        if (LineWidth == 0) {
            Surface->LineSmooth(float(r.Left + w / 2 + offX), float(r.Top + h / 2 + offY),
                                float(RoundHalfEven(tipX)), float(RoundHalfEven(tipY)), color);
            return;
        }
        pointer.Add(FixedPoint(baseX, baseY));
        pointer.Add(FixedPoint(tipX, tipY));
        const TPolygon32 outline = pointer.Grow(grow, 0.5f);
        outline.DrawEdge(*Surface, color);
        outline.DrawFill(*Surface, color);
        return;
    }
    // The base runs at right angles to the pointer and is BaseWidth percent of the rectangle wide.
    // A BaseWidth of 10 on a dial 100 pixels wide, pointing up, gives a base 10 pixels wide.
    const double halfX = c * w * BaseWidth / 200.0, halfY = s * h * BaseWidth / 200.0;
    pointer.Add(FixedPoint(baseX + halfX, baseY + halfY));
    pointer.Add(FixedPoint(baseX - halfX, baseY - halfY));
    pointer.Add(FixedPoint(tipX, tipY));
    const TPolygon32 outline = pointer.Grow(grow, 0.5f);
    outline.DrawEdge(*Surface, color);
    // Kind 2 leaves the triangle as an outline only.
    if (kind == 1) outline.DrawFill(*Surface, color);
}

bool TAnalogOutput::DrawingKey(std::string& key) {
    return SettingsKey(key, GetValue());
}

void TAnalogOutput::Paint() {
    TOutputBase::Paint();
    const std::string value = GetValue();
    // The pipeline has just checked the alerts for this value; checking again would move the
    // change conditions on and undo their firing.
    const bool alert = AlertActive || AlertTextInForce;
    long double number;
    // A value that is not numeric draws the pointer at Min.
    const long double v = IsNumericText(value, &number) ? ClampToRange(number, Min, Max) : Min;
    const double f = Fraction(v);

    TColor32 color = alert ? CurAlertColor : Color1;
    if (MultiColor)
        color = alert ? MixColor(CurAlertColor, CurAlertColor2, f) : MixColor(Color1, Color2, f);
    DrawPointer(f, color);

    // The peak is tracked from the clamped value and drawn as a second pointer over the first.
    if (ShowPeak) {
        TrackPeak(v);
        DrawPointer(Fraction(PeakValue), PeakColor);
    }
}

} // namespace vantorel
