#include "client/FrameDiff.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

void TFrameDiff::RowSpans(const uint32_t* now, const uint32_t* before, int width) {
    spans_.clear();
    int x = 0;
    while (x < width) {
        while (x < width && now[x] == before[x]) ++x;
        if (x == width) break;
        const int left = x;
        int right = x + 1;  // one past the last changed pixel so far
        for (x = right; x < width; ++x) {
            if (now[x] != before[x]) right = x + 1;
            else if (x - right >= kJoinGap) break;
        }
        spans_.push_back({left, right});
        x = right;
    }
}

void TFrameDiff::CloseUntouched(int row) {
    size_t kept = 0;
    for (size_t i = 0; i < open_.size(); ++i) {
        if (touched_[i] && open_[i].Bottom == row + 1) open_[kept++] = open_[i];
        else rects_.push_back(open_[i]);
    }
    open_.resize(kept);
}

const std::vector<TPixelRect>& TFrameDiff::Compare(const uint32_t* now, const uint32_t* before,
                                                   int width, int height, int stride) {
    rects_.clear();
    open_.clear();
    if (width <= 0 || height <= 0) return rects_;
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const uint32_t* a = now + size_t(y) * size_t(stride);
        const uint32_t* b = before + size_t(y) * size_t(stride);
        if (memcmp(a, b, rowBytes) == 0) {
            for (const TPixelRect& r : open_) rects_.push_back(r);
            open_.clear();
            continue;
        }
        RowSpans(a, b, width);
        touched_.assign(open_.size(), false);
        for (const TSpan& s : spans_) {
            // A span joins the rectangle above it that it overlaps or nearly touches.
            size_t i = 0;
            for (; i < open_.size(); ++i)
                if (open_[i].Bottom == y && s.Left < open_[i].Right + kJoinGap &&
                    open_[i].Left < s.Right + kJoinGap)
                    break;
            if (i < open_.size()) {
                open_[i].Left = std::min(open_[i].Left, s.Left);
                open_[i].Right = std::max(open_[i].Right, s.Right);
                touched_[i] = true;
            } else {
                open_.push_back({s.Left, y, s.Right, y});
                touched_.push_back(true);
            }
        }
        for (size_t i = 0; i < open_.size(); ++i)
            if (touched_[i]) open_[i].Bottom = y + 1;
        CloseUntouched(y);
    }
    for (const TPixelRect& r : open_) rects_.push_back(r);
    open_.clear();
    if (rects_.size() > size_t(kMaxRects)) {
        TPixelRect box = rects_.front();
        for (const TPixelRect& r : rects_) {
            box.Left = std::min(box.Left, r.Left);
            box.Top = std::min(box.Top, r.Top);
            box.Right = std::max(box.Right, r.Right);
            box.Bottom = std::max(box.Bottom, r.Bottom);
        }
        rects_.assign(1, box);
    }
    return rects_;
}

}  // namespace vantorel
