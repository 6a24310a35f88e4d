#pragma once
// The recent history of a number as a row of bars, one per sample, with optional gaps,
// moving average and peak line.
#include <memory>
#include <string>
#include <vector>

#include "outputs/OutputBase.h"
#include "outputs/ValueHistory.h"

namespace vantorel {

class THistogramOutput : public TOutputBase {
public:
    explicit THistogramOutput(TBitmap32& surface);

    const char* ClassName() const override { return "THistogramOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // Background and grid, one sample when it is due, then the bars.
    void Paint() override;
    std::string GetXmlDescription(int index) override;
    std::unique_ptr<THistogramOutput> Clone();

    // A new length resizes the history and empties every slot but the oldest; the same
    // length changes nothing.
    void SetHistoryLength(int length);
    int HistoryLength() const { return history_.Length(); }
    // Index 0 the oldest; entries below Min are empty slots.
    const std::vector<double>& Samples() const { return history_.Samples(); }
    const std::vector<double>& Averages() const { return history_.Averages(); }

    static constexpr int kMaxHistoryLength = TValueHistory::kMaxLength;

    double Min = 0;
    double Max = 100;
    bool MovingAverage = false;
    int MovingAverageSpan = 5;
    int Position = 1; // 1 bars on the bottom edge, anything else bars from the left edge
    TColor32 Color = 0xFFFFFFFF;
    bool Spacing = true;
    bool Inverted = false;
    bool Reversed = false;

private:
    void ResetHistory(int length);
    void TakeSample();
    void DrawBars();
    bool BarAlert(double entry);

    TValueHistory history_;
};

} // namespace vantorel
