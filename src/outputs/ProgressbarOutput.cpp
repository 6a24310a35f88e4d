/*
 * Draws a numeric value as a bar that fills the output rectangle from one end. Position picks
 * horizontal or vertical, and Reversed makes the bar start at the far end. Paint draws the base
 * background and the optional BGColor. ShownValue cuts the value to a whole number inside
 * Min..Max, and Fill turns that into a length in pixels. The bar is then drawn by DrawRuns as a
 * colour ramp (MultiColor), by DrawGradient with shading across the bar (DoGradient), or by
 * DrawRuns in one colour. An optional raised bevel and the peak marker follow. While an alert is
 * active, the alert colours replace the bar colours. Every drawing loop is first narrowed to the
 * steps that land on the surface.
 */
#include "outputs/ProgressbarOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/NumericText.h"
#include "outputs/ColorText.h"
#include "support/Logger.h"
#include "support/NumberFormat.h"

namespace vantorel {

namespace {

double Clamp(double v, double lo, double hi) {
    // A NaN fails this test and comes back as lo, so later steps never see a NaN.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

int ToInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Channel by channel from `start` (k = 0) to `end` (k = last), each rounded.
TColor32 RampColor(TColor32 start, TColor32 end, int64_t k, int64_t last) {
    // last is the bar length minus one, so a bar of one pixel or less returns start and never
    // divides by zero.
    if (last <= 0) return start;
    const double t = double(k) / double(last);
    auto channel = [&](int shift) {
        const double a = double((start >> shift) & 0xFF), b = double((end >> shift) & 0xFF);
        // Example: channel 0 to 255 with k 1 and last 2 gives t 0.5; 127.5 rounds to 128 under the
        // default round-to-nearest-even mode.
        return uint32_t(std::clamp(std::nearbyint(a + (b - a) * t), 0.0, 255.0)) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

// The range of k in 0..n whose position first + direction * k lies inside 0..extent - 1.
void VisibleSteps(int64_t first, int direction, int64_t n, int extent, int64_t& lo, int64_t& hi) {
    // Example: first -3, direction 1, n 10, extent 100 gives lo 3 and hi 10. If no step lands on
    // the surface, lo ends above hi and the caller's loop does not run.
    if (direction > 0) {
        lo = std::max<int64_t>(0, -first);
        hi = std::min<int64_t>(n, extent - 1 - first);
    } else {
        // Example: first 5, direction -1, n 10, extent 100 gives lo 0 and hi 5, which are the
        // positions 5 down to 0.
        lo = std::max<int64_t>(0, first - (extent - 1));
        hi = std::min<int64_t>(n, first);
    }
}

} // namespace

TProgressbarOutput::TProgressbarOutput(TBitmap32& surface) : TOutputBase(surface) {}

// Each key falls back to the field's current value, so a section without a key keeps the default
// or the earlier setting.
void TProgressbarOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Color1 = ReadColor(ini, section, "Color1", ColorText(Color1));
    Color2 = ReadColor(ini, section, "Color2", ColorText(Color2));
    BGColor = ReadColor(ini, section, "BGColor", ColorText(BGColor));
    Min = ini.ReadFloat(section, "Min", Min);
    Max = ini.ReadFloat(section, "Max", Max);
    Position = ini.ReadInteger(section, "Position", Position);
    MultiColor = ini.ReadBool(section, "MultiColor", MultiColor);
    MultiSplits = ini.ReadBool(section, "MultiSplits", MultiSplits);
    AllowBGColor = ini.ReadBool(section, "AllowBGColor", AllowBGColor);
    SplitSpacing = ini.ReadInteger(section, "SplitSpacing", SplitSpacing);
    SplitByPercent = ini.ReadBool(section, "SplitByPercent", SplitByPercent);
    Reversed = ini.ReadBool(section, "Reversed", Reversed);
    DoGradient = ini.ReadBool(section, "DoGradient", DoGradient);
    Gradient = ini.ReadInteger(section, "Gradient", Gradient);
    ShowRaised = ini.ReadBool(section, "ShowRaised", ShowRaised);
}

// Writes every field that LoadFromIni reads, which CloneOutput depends on when it copies the
// output through a config.
void TProgressbarOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TProgressbarOutput");
    ini.WriteString(section, "Color1", ColorText(Color1));
    ini.WriteString(section, "Color2", ColorText(Color2));
    ini.WriteString(section, "BGColor", ColorText(BGColor));
    ini.WriteFloat(section, "Min", Min);
    ini.WriteFloat(section, "Max", Max);
    ini.WriteInteger(section, "Position", Position);
    ini.WriteBool(section, "MultiColor", MultiColor);
    ini.WriteBool(section, "MultiSplits", MultiSplits);
    ini.WriteBool(section, "AllowBGColor", AllowBGColor);
    ini.WriteInteger(section, "SplitSpacing", SplitSpacing);
    ini.WriteBool(section, "SplitByPercent", SplitByPercent);
    ini.WriteBool(section, "Reversed", Reversed);
    ini.WriteBool(section, "DoGradient", DoGradient);
    ini.WriteInteger(section, "Gradient", Gradient);
    ini.WriteBool(section, "ShowRaised", ShowRaised);
    TOutputBase::SaveToIni(ini, section);
}

std::unique_ptr<TProgressbarOutput> TProgressbarOutput::Clone() {
    return CloneOutput(*this);
}

std::string TProgressbarOutput::GetXmlDescription(int index) {
    // Any Position other than 1 is described as HORIZONTAL, including the values that Paint treats
    // as no bar.
    return "<DISPLAY>\r\n" + TOutputBase::GetXmlDescription(index) + "<PROGRESSBAR MIN=\"" +
           FloatToStr(Min) + "\" MAX=\"" + FloatToStr(Max) + "\" ORIENTATION=\"" +
           (Position == 1 ? "VERTICAL" : "HORIZONTAL") + "\">\r\n<COLOR>" + ColorText(Color1) +
           "</COLOR>\r\n<COLOR2>" + ColorText(Color2) + "</COLOR2>\r\n<BGCOLOR>" +
           ColorText(BGColor) + "</BGCOLOR>\r\n</PROGRESSBAR>\r\n</DISPLAY>\r\n";
}

int64_t TProgressbarOutput::Fill(double u, int length) const {
    // Example: Min 0, Max 100, length 201 and u 50 give trunc(200 * 50 / 100) = 100. At u = Max
    // the result is length - 1, the last pixel. The clamp keeps a very large ratio inside int64
    // range.
    const double f = std::trunc(double(length - 1) * (u - Min) / (Max - Min));
    return int64_t(Clamp(f, -1e12, 1e12));
}

double TProgressbarOutput::ShownValue(const std::string& value) const {
    long double number = 0;
    // Truncation goes toward zero: 42.9 shows as 42 and -3.7 as -3. A value that is not a number
    // shows as Min.
    return IsNumericText(value, &number) ? std::trunc(Clamp(double(number), Min, Max)) : Min;
}

bool TProgressbarOutput::DrawingKey(std::string& key) {
    // The bar shows the value cut to a whole number: a value that moves within one draws
    // the same bar.
    const double shown = ShownValue(GetValue());
    // The raw bytes of the double go into the key, so equal shown numbers give equal keys.
    return SettingsKey(key, std::string(reinterpret_cast<const char*>(&shown), sizeof shown));
}

void TProgressbarOutput::Paint() {
    TOutputBase::Paint();
    Log("Here", "TProgressbarOutput", "Paint");
    const std::string value = GetValue();
    const double v = ShownValue(value);

    const IntRect r = RoundedRect();
    if (AllowBGColor) {
        const TColor32 bg =
            AlertActive ? SetAlpha(BGColor, AlphaComponent(CurAlertColor)) : BGColor;
        Surface->FillRectBlend(r.Left, r.Top, r.Right, r.Bottom, bg);
    }

    // An unknown position, an empty rectangle or a range without length draws no bar and
    // no marker; nothing divides by zero.
    const int w = Width(), h = Height();
    const double range = Max - Min;
    const bool usable =
        (Position == 0 || Position == 1) && w > 0 && h > 0 && range > 0 && std::isfinite(range);
    const int length = Position == 0 ? w : h;

    // A value at Min draws neither bar nor bevel; the peak marker below is still drawn.
    if (usable && v > Min) {
        int spacing = SplitSpacing;
        if (SplitByPercent)
            spacing = ToInt(std::max<int64_t>(int64_t(length) * SplitSpacing / 100, 2));
        const TColor32 start = AlertActive ? CurAlertColor : Color1;
        const TColor32 end = AlertActive ? CurAlertColor2 : Color2;
        const int64_t n = Fill(v, length);
        // MultiColor takes precedence over DoGradient, and the plain bar is DrawRuns with the same
        // colour at both ends.
        if (MultiColor)
            DrawRuns(n, length, spacing, start, end);
        else if (DoGradient)
            DrawGradient(v, start);
        else
            DrawRuns(n, length, spacing, start, start);

        if (ShowRaised) {
            const int64_t L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
            int64_t x1 = L, y1 = T, x2 = R, y2 = B;
            // The bevel covers only the filled part of the bar, measured from the end the bar
            // starts at and using the same n as the runs.
            if (Position == 0) {
                if (Reversed)
                    x1 = R - n - 1;
                else
                    x2 = L + n + 1;
            } else {
                if (Reversed)
                    y2 = T + n;
                else
                    y1 = T + h - n - 1;
            }
            Surface->RaiseRect(ToInt(x1), ToInt(y1), ToInt(x2), ToInt(y2), 32);
        }
    }

    // The peak is fed on every paint, even when no bar can be drawn, so it keeps following the
    // value.
    TrackPeak(v);
    if (usable) DrawPeakMarker(length);
}

void TProgressbarOutput::DrawRuns(int64_t n, int length, int spacing, TColor32 start,
                                  TColor32 end) {
    const IntRect r = RoundedRect();
    const bool horizontal = Position == 0;
    // Run k sits at first + direction * k along the bar.
    const int64_t first = horizontal ? (Reversed ? int64_t(r.Right) - 1 : r.Left)
                                     : (Reversed ? r.Top : int64_t(r.Top) + Height() - 1);
    const int direction = horizontal != Reversed ? 1 : -1;
    // across is the far edge of each line, inclusive: the bottom row for a horizontal bar and the
    // right column for a vertical one.
    const int across =
        ToInt(horizontal ? int64_t(r.Top) + Height() - 1 : int64_t(r.Left) + Width() - 1);
    int64_t lo, hi;
    // Only runs that land inside the surface along the bar are visited, so a huge rectangle does
    // not cost one step for every pixel that lies off the surface.
    VisibleSteps(first, direction, n, horizontal ? Surface->Width() : Surface->Height(), lo, hi);
    // Example: with spacing 4, the runs k = 3, 7, 11 and so on are skipped and leave gaps.
    for (int64_t k = lo; k <= hi; ++k) {
        // A spacing of 0 has no multiples: no gaps rather than a division by zero.
        if (MultiSplits && spacing != 0 && (k + 1) % spacing == 0) continue;
        // The ramp is measured over the whole bar length, not over the filled part, so a half-full
        // bar only reaches the colour halfway between start and end.
        const TColor32 color = start == end ? start : RampColor(start, end, k, length - 1);
        const int pos = ToInt(first + direction * k);
        if (horizontal)
            Surface->VertLineBlend(pos, r.Top, across, color);
        else
            Surface->HorzLineBlend(r.Left, pos, across, color);
    }
}

void TProgressbarOutput::DrawGradient(double v, TColor32 color) {
    const IntRect r = RoundedRect();
    const bool horizontal = Position == 0;
    const int w = Width(), h = Height();
    const int64_t thickness = horizontal ? h : w;
    const int64_t m = Fill(v, horizontal ? w : h);
    const int64_t lineStart = horizontal ? r.Top : r.Left;
    int64_t lo, hi;
    // Here one step is one line along the bar, one for each pixel across its thickness (j from 0
    // to thickness - 1).
    VisibleSteps(lineStart, 1, thickness - 1, horizontal ? Surface->Height() : Surface->Width(), lo,
                 hi);
    for (int64_t j = lo; j <= hi; ++j) {
        const int64_t amount = (thickness / 2 - j) * Gradient / thickness;
        const TColor32 c = LightenColor(color, int(std::clamp<int64_t>(amount, -255, 255)));
        const int line = ToInt(lineStart + j);
        if (horizontal) {
            if (Reversed)
                Surface->HorzLineBlend(ToInt(int64_t(r.Right) - 1 - m), line, r.Right - 1, c);
            else
                Surface->HorzLineBlend(r.Left, line, ToInt(int64_t(r.Left) + m), c);
        } else {
            // Includes the row just below the rectangle: layouts made for this bar expect it.
            if (Reversed)
                Surface->VertLineBlend(line, r.Top, ToInt(int64_t(r.Top) + m), c);
            else
                Surface->VertLineBlend(line, ToInt(int64_t(r.Top) + h - m - 1), r.Bottom, c);
        }
    }
}

void TProgressbarOutput::DrawPeakMarker(int length) {
    if (!ShowPeak) return;
    const IntRect r = RoundedRect();
    // Uses the same Fill mapping and the same ends as the runs, so the marker sits where a bar of
    // the peak value would end.
    const int64_t p = Fill(double(PeakValue), length);
    if (Position == 0) {
        const int x = ToInt(Reversed ? int64_t(r.Right) - 1 - p : int64_t(r.Left) + p);
        Surface->VertLineBlend(x, r.Top, ToInt(int64_t(r.Top) + Height() - 1), PeakColor);
    } else {
        const int y = ToInt(Reversed ? int64_t(r.Top) + p : int64_t(r.Top) + Height() - 1 - p);
        Surface->HorzLineBlend(r.Left, y, ToInt(int64_t(r.Left) + Width() - 1), PeakColor);
    }
}

} // namespace vantorel
