#pragma once
// The value as a bar filling the rectangle from one end: solid, a colour ramp or a shaded
// gradient, with optional gaps, background, raised bevel and peak marker.
#include <memory>
#include <string>

#include "outputs/OutputBase.h"

namespace vantorel {

class TProgressbarOutput : public TOutputBase {
public:
    explicit TProgressbarOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TProgressbarOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;
    bool DrawingKey(std::string& key) override;
    std::string GetXmlDescription(int index) override;
    std::unique_ptr<TProgressbarOutput> Clone();

    TColor32 Color1 = 0xFF00FF00;
    TColor32 Color2 = 0xFFFF0000;
    TColor32 BGColor = 0x55000000;
    double Min = 0;
    double Max = 0;
    int Position = 0; // 0 horizontal, 1 vertical, anything else no bar
    bool MultiColor = false;
    bool MultiSplits = true;
    bool AllowBGColor = false;
    int SplitSpacing = 0;
    bool SplitByPercent = false;
    bool Reversed = false;
    bool DoGradient = false;
    int Gradient = 64;
    bool ShowRaised = false;

private:
    // The number the bar shows for `value`.
    double ShownValue(const std::string& value) const;
    // Filled length for `u`: trunc((E - 1) * (u - Min) / (Max - Min)), saturated.
    int64_t Fill(double u, int length) const;
    void DrawRuns(int64_t n, int length, int spacing, TColor32 start, TColor32 end);
    void DrawGradient(double v, TColor32 color);
    void DrawPeakMarker(int length);
};

} // namespace vantorel
