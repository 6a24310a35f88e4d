#pragma once
// The recent history of a number as a line graph, horizontal or vertical, optionally filled
// below the line, smoothed by a moving average and topped by a peak line.
#include <memory>
#include <string>
#include <vector>

#include "outputs/OutputBase.h"
#include "outputs/ValueHistory.h"

namespace vantorel {

class TGraphOutput : public TOutputBase {
public:
    explicit TGraphOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TGraphOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // Background and grid, one sample when it is due, then the graph.
    void Paint() override;
    std::string GetXmlDescription(int index) override;
    std::unique_ptr<TGraphOutput> Clone();

    // A new length resizes the history and empties every entry but the oldest; the same
    // length changes nothing.
    void SetHistoryLength(int length);
    int HistoryLength() const { return history_.Length(); }
    // Index 0 the oldest; entries below Min hold no data.
    const std::vector<double>& Samples() const { return history_.Samples(); }
    const std::vector<double>& Averages() const { return history_.Averages(); }

    static constexpr int kMaxHistoryLength = TValueHistory::kMaxLength;

    double Min = 0;
    double Max = 0;
    int Position = 1; // 0 vertical, anything else horizontal
    bool Inverted = false;
    bool Reversed = false;
    bool MovingAverage = false;
    int MovingAverageSpan = 5;
    TColor32 Color = 0xFFFF0000;
    TColor32 FillColor = 0xFFFF0000;
    bool Filled = false;
    bool Antialiased = false;

private:
    void ResetHistory(int length);
    void TakeSample();
    void DrawGraph();
    bool SegmentAlert(double entry);

    TValueHistory history_;
};

} // namespace vantorel
