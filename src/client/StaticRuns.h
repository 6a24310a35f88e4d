#pragma once
// The static layer (what null-source meters painted once) kept as runs of equal pixels: a
// panel or a divider is a few runs a row, so the layer costs a few kilobytes instead of a
// full frame, and laying it under the next frame is a fill rather than a copy. Rows that do
// not pack well (pictures, gradients) stay as plain pixels.
#include <cstdint>
#include <vector>

#include "graphics/Bitmap32.h"

namespace vantorel {

class TStaticRuns {
public:
    // Takes the pixels of `layer`; the layer itself can go afterwards.
    void Pack(const TBitmap32& layer);
    void Clear();
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Writes the layer over all of `dst`, which must be the layer's size.
    void CopyTo(TBitmap32& dst) const;
    // Writes pixels [left, right) of row y to `out` (which points at pixel `left`).
    void CopySpan(int y, int left, int right, TColor32* out) const;
    // Bytes held, for the memory figures.
    size_t Bytes() const { return rows_.capacity() * sizeof(TRow) + data_.capacity() * 4; }

private:
    struct TRow {
        uint32_t First = 0; // index into data_
        uint32_t Count = 0; // runs (length, colour pairs) or, when Plain, pixels
        bool Plain = false;
    };
    int width_ = 0, height_ = 0;
    std::vector<TRow> rows_;
    std::vector<uint32_t> data_;
};

} // namespace vantorel
