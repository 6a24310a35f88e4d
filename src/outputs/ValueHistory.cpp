/*
 * Keeps two equal-length buffers of samples and their moving averages, oldest at index 0, newest
 * at the end. Reset sizes both and marks entries as empty, Resize calls it only when the length
 * changes, and Add shifts both buffers left by one and writes the newest sample and, if asked, its
 * average.
 */
#include "outputs/ValueHistory.h"

#include <algorithm>

namespace vantorel {

void TValueHistory::Reset(int length, double empty) {
    length = std::clamp(length, 0, kMaxLength);
    samples_.resize(size_t(length));
    averages_.resize(size_t(length));
    // Starts at 1, so index 0 keeps whatever it held before, or 0.0 for entries the resize added.
    for (size_t i = 1; i < samples_.size(); ++i) samples_[i] = averages_[i] = empty;
    taken_ = 0;
}

bool TValueHistory::Resize(int length, double empty) {
    length = std::clamp(length, 0, kMaxLength);
    if (length == Length()) return false;
    Reset(length, empty);
    return true;
}

void TValueHistory::Add(double sample, bool average, int span) {
    const size_t n = samples_.size();
    if (n == 0) return;
    std::move(samples_.begin() + 1, samples_.end(), samples_.begin());
    std::move(averages_.begin() + 1, averages_.end(), averages_.begin());
    samples_[n - 1] = sample;
    taken_ = std::min(taken_ + 1, int(n));
    if (!average) return;
    // Entries not yet sampled are no-data markers, not samples: they stay out of the sum.
    span = std::max(span, 1);
    // Only samples taken since the last reset are summed: with n = 5, span = 3 and taken_ = 2,
    // count is 2 and the sum is samples_[3] + samples_[4].
    const size_t count = size_t(std::min(span, taken_));
    double sum = 0;
    for (size_t i = n - count; i < n; ++i) sum += samples_[i];
    averages_[n - 1] = sum / span;
}

} // namespace vantorel
