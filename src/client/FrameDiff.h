#pragma once
// Which parts of a frame changed since the last one shown: only those need to travel to the
// window system.
#include <cstdint>
#include <vector>

namespace vantorel {

// A pixel rectangle; Right and Bottom are exclusive.
struct TPixelRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    long long Area() const { return (long long)Width() * Height(); }
    bool operator==(const TPixelRect&) const = default;
};

class TFrameDiff {
public:
    // Changed pixels closer than this on one row travel together: a request's overhead
    // outweighs a few unchanged pixels.
    static constexpr int kJoinGap = 16;
    // Past this many rectangles the frame goes as their bounding box.
    static constexpr int kMaxRects = 32;

    // Rectangles that together cover every pixel in which `now` differs from `before` (both
    // `width` × `height`, rows `stride` pixels apart), none where they agree. Empty when the
    // frames are equal. The result lives until the next call; no allocation once warm.
    const std::vector<TPixelRect>& Compare(const uint32_t* now, const uint32_t* before, int width,
                                           int height, int stride);

private:
    struct TSpan {
        int Left, Right;
    };
    void RowSpans(const uint32_t* now, const uint32_t* before, int width);
    void CloseUntouched(int row);

    std::vector<TSpan> spans_;
    std::vector<TPixelRect> open_;  // rectangles that reached the previous row
    std::vector<bool> touched_;
    std::vector<TPixelRect> rects_;
};

}  // namespace vantorel
