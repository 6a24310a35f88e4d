/*
 * Keeps a fixed-length history of numeric samples in a TValueHistory and paints one bar per entry.
 * Min - 1 marks an empty slot: the resets fill with it, TakeSample stores it for text that is not
 * a number, and DrawBars skips anything below Min. Paint draws the base background, then takes at
 * most one sample when FetchDue allows, then draws the bars and the peak line. Because the marker
 * depends on Min, Min must be set before the history is reset.
 */
#include "outputs/HistogramOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/NumericText.h"
#include "outputs/ColorText.h"
#include "support/NumberFormat.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// NaN falls to the low end, so a broken number reads as an empty slot.
double Clamp(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// trunc, saturated well inside the int range so a gap can still be added (NaN gives 0).
int Trunc(double v) {
    if (!(v == v)) return 0;
    return int(std::clamp(std::trunc(v), -1e9, 1e9));
}

} // namespace

THistogramOutput::THistogramOutput(TBitmap32& surface) : TOutputBase(surface) {
    ResetHistory(40);
}

void THistogramOutput::SetHistoryLength(int length) {
    // Resize reports whether the length changed; only then is the peak put back to the empty
    // marker along with the emptied slots.
    if (history_.Resize(length, Min - 1)) PeakValue = Min - 1;
}

void THistogramOutput::ResetHistory(int length) {
    history_.Reset(length, Min - 1);
    PeakValue = Min - 1;
}

void THistogramOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    // Read before the history is reset below, so the empty marker follows the loaded Min rather
    // than the default.
    Min = ini.ReadFloat(section, "Min", Min);
    Max = ini.ReadFloat(section, "Max", Max);
    MovingAverage = ini.ReadBool(section, "MovingAverage", MovingAverage);
    MovingAverageSpan = ini.ReadInteger(section, "MovingAverageSpan", MovingAverageSpan);
    // Always emptied here, even at the length a fresh output already has: slots filled
    // before Min was known could otherwise pass for samples.
    ResetHistory(ini.ReadInteger(section, "HistoryLength", HistoryLength()));
    Position = ini.ReadInteger(section, "Position", Position);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Spacing = ini.ReadBool(section, "Spacing", Spacing);
    Inverted = ini.ReadBool(section, "Inverted", Inverted);
    Reversed = ini.ReadBool(section, "Reversed", Reversed);
}

void THistogramOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "THistogramOutput");
    ini.WriteFloat(section, "Min", Min);
    ini.WriteFloat(section, "Max", Max);
    ini.WriteBool(section, "MovingAverage", MovingAverage);
    ini.WriteInteger(section, "MovingAverageSpan", MovingAverageSpan);
    ini.WriteInteger(section, "HistoryLength", HistoryLength());
    ini.WriteInteger(section, "Position", Position);
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteBool(section, "Spacing", Spacing);
    ini.WriteBool(section, "Inverted", Inverted);
    ini.WriteBool(section, "Reversed", Reversed);
    TOutputBase::SaveToIni(ini, section);
}

std::unique_ptr<THistogramOutput> THistogramOutput::Clone() {
    return CloneOutput(*this);
}

std::string THistogramOutput::GetXmlDescription(int index) {
    return "<DISPLAY>\r\n" + TOutputBase::GetXmlDescription(index) + "<HISTOGRAM MIN=\"" +
           FloatToStr(Min) + "\" MAX=\"" + FloatToStr(Max) + "\" HISTORY=\"" +
           std::to_string(HistoryLength()) + "\">\r\n<COLOR>" + ColorText(Color) +
           "</COLOR>\r\n</HISTOGRAM>\r\n</DISPLAY>\r\n";
}

void THistogramOutput::Paint() {
    TOutputBase::Paint();
    if (FetchDue(GetTickCount())) TakeSample();
    DrawBars();
}

void THistogramOutput::TakeSample() {
    const std::string value = GetValue();
    if (HistoryLength() == 0) return;
    long double number = 0;
    const bool numeric = IsNumericText(value, &number) && !std::isnan(double(number));
    // Text that is not a number, or is NaN, is stored as Min - 1, so it shows as an empty slot
    // rather than a bar at Min.
    const double sample = numeric ? double(number) : Min - 1;
    history_.Add(sample, MovingAverage, MovingAverageSpan);
    TrackPeak(sample);
}

bool THistogramOutput::BarAlert(double entry) {
    // Without alerts the check is known to say no; skip formatting the number.
    if (Alerts.empty() && !AlertTextInForce) {
        AlertActive = false;
        return false;
    }
    return CheckAlerts(FloatToStr(entry));
}

void THistogramOutput::DrawBars() {
    const std::vector<double>& series = MovingAverage ? Averages() : Samples();
    const double n = double(series.size());
    const IntRect r = RoundedRect();
    const double L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    const double w = Width(), h = Height();
    const double range = Max - Min;
    // A zero, negative or non-finite range or an empty rectangle draws nothing, which also keeps
    // the division by range below finite.
    const bool usable = range > 0 && std::isfinite(range) && w > 0 && h > 0;
    const bool bottom = Position == 1;
    const int gap = Spacing ? 1 : 0;

    for (size_t k = 0; k < series.size(); ++k) {
        // Evaluated for every bar, drawn or not: alerts have side effects of their own.
        const TColor32 color = BarAlert(series[k]) ? CurAlertColor : Color;
        if (!usable) continue;
        // NaN and values under Min become the marker and are skipped on the next line; values over
        // Max draw as full bars.
        const double q = Clamp(series[k], Min - 1, Max);
        if (q < Min) continue;
        const double f = (q - Min) / range;
        const double kd = double(k);
        const double ext = bottom ? w : h; // along time
        const double lo = bottom ? L : T, hi = bottom ? R : B;
        int t1, t2;
        // Slot k spans ext*k/n to ext*(k+1)/n from the start edge, less the gap: width 100 from 0
        // with 40 slots gives slot 0 pixels 0 to 1 and slot 1 pixels 2 to 4.
        if (!Reversed) {
            t1 = Trunc(lo + ext * kd / n);
            t2 = Trunc(lo + ext * (kd + 1) / n) - gap;
        } else {
            t1 = Trunc(hi - ext * (kd + 1) / n) + gap;
            t2 = Trunc(hi - ext * kd / n);
        }
        if (bottom) {
            // An upright bar with top 0, height 50 and f 0.5 starts at trunc(50 - 24.5 - 1) = 24;
            // f 0 still leaves one row from 49.
            const int y1 = Inverted ? r.Top : Trunc(B - (h - 1) * f - 1);
            const int y2 = Inverted ? Trunc((h + 1) * f + T + 1) : r.Bottom;
            Surface->FillRectBlend(t1, y1, t2, y2, color);
        } else {
            const int x1 = Inverted ? Trunc(R - (w - 1) * f - 1) : r.Left;
            const int x2 = Inverted ? r.Right : Trunc((w + 1) * f + L + 1);
            Surface->FillRectBlend(x1, t1, x2, t2, color);
        }
    }

    if (!ShowPeak || !usable) return;
    const double extent = bottom ? h : w;
    // Scaled like the bars and clamped before truncating, so an extreme PeakValue still gives a
    // finite position. Height 50, range 0 to 100 and peak 50 give p = 24 and an upright line at 50
    // - 24 - 2 = 24, the top row of a bar of that value.
    const double p =
        std::trunc(Clamp((extent - 1) * (double(PeakValue) - Min) / range, -1e12, 1e12));
    if (bottom)
        Surface->HorzLineBlend(r.Left, Trunc(Inverted ? T + p + 1 : T + h - p - 2),
                               Trunc(L + w - 1), PeakColor);
    else
        Surface->VertLineBlend(Trunc(Inverted ? L + w - p - 2 : L + p + 1), r.Top, Trunc(T + h - 1),
                               PeakColor);
}

} // namespace vantorel
