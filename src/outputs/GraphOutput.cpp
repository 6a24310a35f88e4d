/*
 * Plots a history of numeric samples as a line graph, optionally filled down to the Min edge, with
 * an optional peak line. Paint takes a sample only when a fetch is due, clamps it into the range
 * from Min to Max, and adds it to the history (with a moving average if set). It then redraws the
 * whole series. Entries at Min - 1 mark slots with no data yet, and segments touching them are not
 * drawn. Position chooses a horizontal or vertical time axis, Inverted flips the value axis, and
 * Reversed flips the time axis.
 */
#include "outputs/GraphOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/NumericText.h"
#include "outputs/ColorText.h"
#include "support/NumberFormat.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// NaN falls to the low end, so a broken number reads as "no data".
double Clamp(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

} // namespace

// Starts with ten slots before any config is read; LoadFromIni empties the history again.
TGraphOutput::TGraphOutput(TBitmap32& surface) : TOutputBase(surface) {
    ResetHistory(10);
}

void TGraphOutput::SetHistoryLength(int length) {
    // When Resize reports true, the peak is also put back to the no-data marker.
    if (history_.Resize(length, Min - 1)) PeakValue = Min - 1;
}

void TGraphOutput::ResetHistory(int length) {
    history_.Reset(length, Min - 1);
    PeakValue = Min - 1;
}

void TGraphOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    Min = ini.ReadFloat(section, "Min", Min);
    Max = ini.ReadFloat(section, "Max", Max);
    Position = ini.ReadInteger(section, "Position", Position);
    Inverted = ini.ReadBool(section, "Inverted", Inverted);
    Reversed = ini.ReadBool(section, "Reversed", Reversed);
    // Always emptied here, even at the length a fresh output already has: entries made before
    // Min was known could otherwise pass for data.
    ResetHistory(ini.ReadInteger(section, "HistoryLength", HistoryLength()));
    MovingAverage = ini.ReadBool(section, "MovingAverage", MovingAverage);
    MovingAverageSpan = ini.ReadInteger(section, "MovingAverageSpan", MovingAverageSpan);
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    FillColor = ReadColor(ini, section, "FillColor", ColorText(FillColor));
    Filled = ini.ReadBool(section, "Filled", Filled);
    Antialiased = ini.ReadBool(section, "Antialiased", Antialiased);
}

void TGraphOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TGraphOutput");
    ini.WriteFloat(section, "Min", Min);
    ini.WriteFloat(section, "Max", Max);
    ini.WriteInteger(section, "Position", Position);
    ini.WriteBool(section, "Inverted", Inverted);
    ini.WriteBool(section, "Reversed", Reversed);
    ini.WriteInteger(section, "HistoryLength", HistoryLength());
    ini.WriteBool(section, "MovingAverage", MovingAverage);
    ini.WriteInteger(section, "MovingAverageSpan", MovingAverageSpan);
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteString(section, "FillColor", ColorText(FillColor));
    ini.WriteBool(section, "Filled", Filled);
    ini.WriteBool(section, "Antialiased", Antialiased);
    TOutputBase::SaveToIni(ini, section);
}

std::unique_ptr<TGraphOutput> TGraphOutput::Clone() {
    return CloneOutput(*this);
}

std::string TGraphOutput::GetXmlDescription(int index) {
    return "<DISPLAY>\r\n" + TOutputBase::GetXmlDescription(index) + "<GRAPH MIN=\"" +
           FloatToStr(Min) + "\" MAX=\"" + FloatToStr(Max) + "\" HISTORY=\"" +
           std::to_string(HistoryLength()) + "\" FILLED=\"" + (Filled ? "True" : "False") +
           "\">\r\n<COLOR>" + ColorText(Color) + "</COLOR>\r\n<FILLCOLOR>" + ColorText(FillColor) +
           "</FILLCOLOR>\r\n</GRAPH>\r\n</DISPLAY>\r\n";
}

void TGraphOutput::Paint() {
    TOutputBase::Paint();
    if (FetchDue(GetTickCount())) TakeSample();
    DrawGraph();
}

void TGraphOutput::TakeSample() {
    const std::string value = GetValue();
    // The value is fetched before this test, so the pipeline runs even when no history is kept.
    if (HistoryLength() == 0) return;
    long double number = 0;
    // A value that is not numeric is recorded as Min, which counts as a real sample, not as
    // missing data.
    const double sample = IsNumericText(value, &number) ? Clamp(double(number), Min, Max) : Min;
    history_.Add(sample, MovingAverage, MovingAverageSpan);
    TrackPeak(sample);
}

bool TGraphOutput::SegmentAlert(double entry) {
    // Without alerts the check is known to say no; skip formatting the number.
    if (Alerts.empty() && !AlertTextInForce) {
        AlertActive = false;
        return false;
    }
    return CheckAlerts(FloatToStr(entry));
}

void TGraphOutput::DrawGraph() {
    const std::vector<double>& series = MovingAverage ? Averages() : Samples();
    // Segments join neighbouring entries. An empty or one-entry series gives no segment, so timeAt
    // never divides by an m of 0.
    const int64_t m = int64_t(series.size()) - 1;
    const IntRect r = RoundedRect();
    const int w = Width(), h = Height();
    const double range = Max - Min;
    // If Max is not above Min, or the rectangle has no area, nothing is drawn, but the alerts
    // still run.
    const bool usable = range > 0 && std::isfinite(range) && w > 0 && h > 0;

    // Time runs along x in a horizontal graph and along y in a vertical one; the value takes
    // the other axis. "Descending" values grow towards the low coordinate of their axis.
    const bool horizontal = Position != 0;
    const double tLow = horizontal ? r.Left : r.Top;
    const double tHigh = horizontal ? r.Right : r.Bottom;
    const double tExt = horizontal ? w : h;
    const double vLow = horizontal ? r.Top : r.Left;
    const double vHigh = horizontal ? r.Bottom : r.Right;
    const double vExt = horizontal ? h : w;
    // A horizontal graph grows upwards and a vertical one grows rightwards, unless Inverted flips
    // it.
    const bool descending = horizontal != Inverted;
    // The fill baseline is the Min edge of the value axis.
    const int base = descending ? SaturateRound(vHigh - 1) : SaturateRound(vLow);
    const int surfaceExt = horizontal ? Surface->Width() : Surface->Height();

    // With tLow 10, tExt 100 and m 4, entry 1 sits at 35, or at tHigh - 1 - 25 when Reversed.
    auto timeAt = [&](int64_t k) {
        return Reversed ? tHigh - 1 - tExt * double(k) / double(m)
                        : tLow + tExt * double(k) / double(m);
    };
    // The span is vExt - 1 so that Max lands on the last pixel. Descending, with vHigh 200 and
    // vExt 101, the middle of the range lands at 199 - 50 = 149.
    auto valueAt = [&](double v) {
        const double f = (v - Min) / range;
        return descending ? vHigh - 1 - (vExt - 1) * f : vLow + (vExt - 1) * f;
    };
    auto drawRun = [&](int pos, int value) {
        const int a = std::min(value, base), b = std::max(value, base);
        if (horizontal)
            Surface->VertLineBlend(pos, a, b, FillColor);
        else
            Surface->HorzLineBlend(a, pos, b, FillColor);
    };

    // The last column filled. Neighbouring segments share an end column, and blending that column
    // twice would darken it.
    int64_t lastRun = INT64_MIN;
    auto fillSegment = [&](int64_t s, double p0, double p1) {
        // Runs off the surface are skipped without stepping through them, so a huge
        // rectangle costs no more than the surface.
        double a, step;
        if (!Reversed) {
            a = timeAt(s);
            step = timeAt(s + 1) - a;
        } else {
            // When Reversed, the fill steps by the pixel span tExt - 1 rather than the line's
            // tExt.
            a = tHigh - 1 - (tExt - 1) * double(s) / double(m);
            step = (tExt - 1) / double(m);
        }
        // A step of 25 fills 26 columns and divides by 25, so the last column takes p1 exactly.
        const int64_t count = int64_t(std::trunc(step)) + 1;
        const double div = std::ceil(step);
        int64_t o = 0;
        // With a = -1000, the loop starts at o = 998 (column -2) instead of walking a thousand
        // columns off the surface.
        if (!Reversed && a < -2) o = std::max<int64_t>(0, int64_t(std::floor(-a)) - 2);
        if (Reversed && a > surfaceExt + 2)
            o = std::max<int64_t>(0, int64_t(std::floor(a - surfaceExt)) - 2);
        for (; o < count; ++o) {
            const double pos = std::trunc(Reversed ? a - double(o) : a + double(o));
            // Once past the surface in the direction of travel, no more columns can be drawn.
            if (Reversed ? pos < 0 : pos >= surfaceExt) break;
            if (pos < 0 || pos >= surfaceExt || int64_t(pos) == lastRun) continue;
            // A zero step has a single column, which is drawn at p0.
            const double value = div > 0 ? p0 + (p1 - p0) * double(o) / div : p0;
            drawRun(int(pos), SaturateRound(value));
            lastRun = int64_t(pos);
        }
    };

    for (int64_t s = 0; s < m; ++s) {
        // Evaluated for every segment, drawn or not: alerts have side effects of their own.
        const TColor32 color = SegmentAlert(series[size_t(s + 1)]) ? CurAlertColor : Color;
        if (!usable) continue;
        // Clamping to Min - 1 keeps the no-data marker, and NaN falls to it too, so the next test
        // skips both.
        const double e0 = Clamp(series[size_t(s)], Min - 1, Max);
        const double e1 = Clamp(series[size_t(s + 1)], Min - 1, Max);
        if (e0 < Min || e1 < Min) continue;
        const double t0 = timeAt(s), t1 = timeAt(s + 1);
        const double p0 = valueAt(e0), p1 = valueAt(e1);
        // The fill is drawn first so that the line goes over it.
        if (Filled) fillSegment(s, p0, p1);
        if (Antialiased) {
            if (horizontal)
                Surface->LineSmooth(float(t0), float(p0), float(t1), float(p1), color);
            else
                Surface->LineSmooth(float(p0), float(t0), float(p1), float(t1), color);
        } else if (horizontal) {
            Surface->LineOpaque(SaturateRound(t0), SaturateRound(p0), SaturateRound(t1),
                                SaturateRound(p1), color);
        } else {
            Surface->LineOpaque(SaturateRound(p0), SaturateRound(t0), SaturateRound(p1),
                                SaturateRound(t1), color);
        }
    }

    if (!ShowPeak || !usable) return;
    const double peak = Clamp(double(PeakValue), Min, Max);
    // The peak's offset is rounded first. With vExt 101 and the peak halfway, g is 50, so a
    // descending line sits at vLow + 50.
    const double g = double(SaturateRound((vExt - 1) * (peak - Min) / range));
    const int at = SaturateRound(descending ? vLow + vExt - g - 1 : vLow + g);
    if (horizontal)
        Surface->HorzLineBlend(r.Left, at, SaturateRound(double(r.Left) + w - 1), PeakColor);
    else
        Surface->VertLineBlend(at, r.Top, SaturateRound(double(r.Top) + h - 1), PeakColor);
}

} // namespace vantorel
