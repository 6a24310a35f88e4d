#pragma once
// The recent samples of a number, oldest first, with their moving average alongside: what the
// outputs that draw a history keep between paints.
#include <vector>

namespace vantorel {

class TValueHistory {
public:
    // Longer histories are cut to this, so a config cannot ask for unbounded memory.
    static constexpr int kMaxLength = 100000;

    // Every entry but the oldest becomes `empty`, which callers pick below their range so it
    // reads as "no data".
    void Reset(int length, double empty);
    // Resets only for a new length; tells whether it did.
    bool Resize(int length, double empty);
    // Shifts out the oldest entry; with `average`, the newest average covers the last `span`
    // samples.
    void Add(double sample, bool average, int span);

    int Length() const { return int(samples_.size()); }
    const std::vector<double>& Samples() const { return samples_; }
    const std::vector<double>& Averages() const { return averages_; }

private:
    std::vector<double> samples_;
    std::vector<double> averages_;
    int taken_ = 0; // samples added since the last reset, at most the length
};

} // namespace vantorel
