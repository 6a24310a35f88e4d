/*
 * Packs a bitmap row by row into a single word array. Each row is stored either as plain pixels or
 * as (length, colour) pairs and is found through its First index and Count. CopyTo expands the
 * whole layer, and CopySpan expands one clipped stretch of a row.
 */
#include "client/StaticRuns.h"

#include <algorithm>

namespace vantorel {

void TStaticRuns::Clear() {
    width_ = height_ = 0;
    rows_ = {};
    data_ = {};
}

void TStaticRuns::Pack(const TBitmap32& layer) {
    Clear();
    if (layer.Empty()) return;
    width_ = layer.Width();
    height_ = layer.Height();
    rows_.resize(size_t(height_));
    for (int y = 0; y < height_; ++y) {
        const TColor32* p = layer.ScanLine(y);
        size_t runs = 1;
        // Runs are counted by colour changes: a row A A B A has three.
        for (int x = 1; x < width_; ++x) runs += p[x] != p[x - 1];
        TRow& row = rows_[size_t(y)];
        row.First = uint32_t(data_.size());
        // A run takes two words, a plain pixel one.
        if (runs * 2 >= size_t(width_)) {
            // A row stays plain when its pairs would take at least as many words as its pixels:
            // width 100 with 50 runs stays plain, while 3 runs pack into 6 words.
            row.Plain = true;
            row.Count = uint32_t(width_);
            data_.insert(data_.end(), p, p + width_);
            continue;
        }
        row.Count = uint32_t(runs);
        for (int x = 0; x < width_;) {
            int end = x + 1;
            while (end < width_ && p[end] == p[x]) ++end;
            // Each run is written as its length, then its colour.
            data_.push_back(uint32_t(end - x));
            data_.push_back(p[x]);
            x = end;
        }
    }
    // This trims the growth slack so that Bytes reports what the layer actually keeps.
    data_.shrink_to_fit();
}

void TStaticRuns::CopyTo(TBitmap32& dst) const {
    // A destination of another size is left untouched.
    if (dst.Width() != width_ || dst.Height() != height_) return;
    for (int y = 0; y < height_; ++y) {
        const TRow& row = rows_[size_t(y)];
        TColor32* out = dst.ScanLine(y);
        const uint32_t* in = data_.data() + row.First;
        if (row.Plain) {
            std::copy_n(in, row.Count, out);
            continue;
        }
        // fill_n returns the end of what it wrote, so out moves along the row.
        for (uint32_t r = 0; r < row.Count; ++r, in += 2) out = std::fill_n(out, in[0], in[1]);
    }
}

void TStaticRuns::CopySpan(int y, int left, int right, TColor32* out) const {
    if (y < 0 || y >= height_) return;
    left = std::max(left, 0);
    right = std::min(right, width_);
    // The span is clipped to the row first; an empty or fully outside span writes nothing.
    if (left >= right) return;
    const TRow& row = rows_[size_t(y)];
    const uint32_t* in = data_.data() + row.First;
    if (row.Plain) {
        std::copy(in + left, in + right, out);
        return;
    }
    int x = 0;
    // Runs that end at or before left are skipped, and the walk stops once a run starts at or past
    // right. With runs (5,A),(10,B) and the span [3,8), two A and three B are written.
    for (uint32_t r = 0; r < row.Count && x < right; ++r, in += 2) {
        const int end = x + int(in[0]);
        if (end > left) {
            const int from = std::max(x, left), to = std::min(end, right);
            out = std::fill_n(out, to - from, in[1]);
        }
        x = end;
    }
}

} // namespace vantorel
