/*
 * Draws a numeric value as a slice of the ellipse inscribed in the output rectangle, or as a slice
 * of a ring when InnerRadius is above zero. Paint first draws the base background and grid. It
 * then reads the value once through GetValue, clamps it to Min..Max and turns it into an end angle
 * with EndAngle; DrawSlice makes the pie or ring slice from StartAngle to that angle. The optional
 * background slice covers the whole Sweep and is drawn first, the peak slice next, and the value's
 * slice last so it lies on top. DrawingKey follows the same rule as Paint about when the value
 * matters.
 */
#include "outputs/PieOutput.h"

#include <algorithm>
#include <numbers>

#include "graphics/ShapeHelpers.h"
#include "model/NumericText.h"
#include "outputs/ColorText.h"

namespace vantorel {

namespace {

constexpr int kAntialiasedFill = kStyleFilled | kStyleSmooth;

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// A reversed range (Min above Max) fills the other way, it is not an empty pie.
long double ClampToRange(long double v, double a, double b) {
    // Example: with Min 100 and Max 0, a value of 150 clamps to 100 and a value of -5 clamps to 0.
    return std::clamp<long double>(v, std::min(a, b), std::max(a, b));
}

} // namespace

TPieOutput::TPieOutput(TBitmap32& surface) : TOutputBase(surface) {}

void TPieOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color1 = ReadColor(ini, section, "Color1", ColorText(Color1));
    Min = ini.ReadFloat(section, "Min", Min);
    Max = ini.ReadFloat(section, "Max", Max);
    Sweep = ini.ReadInteger(section, "Sweep", Sweep);
    StartAngle = ini.ReadInteger(section, "StartAngle", StartAngle);
    InnerRadius = ini.ReadInteger(section, "InnerRadius", InnerRadius);
    BGColor = ReadColor(ini, section, "BGColor", ColorText(BGColor));
    AllowBGColor = ini.ReadBool(section, "AllowBGColor", AllowBGColor);
}

void TPieOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TPieOutput");
    ini.WriteString(section, "Color1", ColorText(Color1));
    ini.WriteFloat(section, "Min", Min);
    ini.WriteFloat(section, "Max", Max);
    ini.WriteInteger(section, "Sweep", Sweep);
    ini.WriteInteger(section, "StartAngle", StartAngle);
    ini.WriteInteger(section, "InnerRadius", InnerRadius);
    ini.WriteString(section, "BGColor", ColorText(BGColor));
    ini.WriteBool(section, "AllowBGColor", AllowBGColor);
    TOutputBase::SaveToIni(ini, section);
}

double TPieOutput::EndAngle(long double value) const {
    // Without a range every value is an empty slice.
    if (Max == Min) return StartAngle;
    // Example: StartAngle 90, Sweep 360, Min 0, Max 100 and value 25 give 90 + 360 * 25 / 100 =
    // 180 degrees.
    return double(StartAngle + Sweep * (value - Min) / (Max - Min));
}

void TPieOutput::DrawSlice(double toDegrees, TColor32 color) {
    const IntRect r = RoundedRect();
    const int w = Width(), h = Height();
    // The x centre uses integer halving and the y centre uses floating halving, so an odd height
    // puts the centre on a half pixel in y while x rounds down.
    const TFixedPoint centre{Fixed(r.Left + w / 2), Fixed(r.Top + h / 2.0)};
    const double rx = w / 2.0, ry = h / 2.0;
    const double from = Radians(StartAngle), to = Radians(toDegrees);
    if (InnerRadius == 0) {
        DrawPieSlice(*Surface, centre, Fixed(rx), Fixed(ry), from, to, kAntialiasedFill, color);
        return;
    }
    // InnerRadius is a percentage of each outer radius: 50 on a 100 by 60 rectangle gives inner
    // radii of 25 and 15.
    DrawRingSlice(*Surface, centre, Fixed(rx), Fixed(ry), Fixed(rx * InnerRadius / 100.0),
                  Fixed(ry * InnerRadius / 100.0), from, to, kAntialiasedFill, color);
}

bool TPieOutput::DrawingKey(std::string& key) {
    // A ring without width draws no value, and Paint does not ask for it.
    return SettingsKey(key, InnerRadius == 100 ? std::string() : GetValue());
}

void TPieOutput::Paint() {
    TOutputBase::Paint();
    if (InnerRadius == 100) return;
    const std::string value = GetValue();
    // The pipeline has just checked the alerts for this value; checking again would move the
    // change conditions on and undo their firing.
    const bool alert = AlertActive || AlertTextInForce;
    long double number;
    // A value that is not a number draws as Min, which makes the value's slice empty.
    const long double v = IsNumericText(value, &number) ? ClampToRange(number, Min, Max) : Min;

    if (AllowBGColor) DrawSlice(double(StartAngle) + Sweep, BGColor);
    if (ShowPeak) {
        // The peak is fed the clamped number, so it never goes past the range of the drawn slices.
        TrackPeak(v);
        DrawSlice(EndAngle(PeakValue), PeakColor);
    }
    DrawSlice(EndAngle(v), alert ? CurAlertColor : Color1);
}

} // namespace vantorel
