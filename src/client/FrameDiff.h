#pragma once
// Which parts of a frame changed since the last one shown: only those need to travel to the
// window system. The frame shown is remembered as a 64-bit fingerprint of every 16-pixel piece
// of every row, not as a copy: a second full frame would cost as much memory as the first.
#include <cstddef>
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

// The smallest rectangle holding all of `rects` (not empty).
TPixelRect Bounds(const std::vector<TPixelRect>& rects);

class TFrameDiff {
public:
    static constexpr int kPiece = 16;  // pixels of a row under one fingerprint
    // Changed pieces this close on a row travel together: a request's overhead outweighs a few
    // unchanged pixels.
    static constexpr int kJoinPieces = 1;
    // Past this many rectangles the frame goes as their bounding box.
    static constexpr int kMaxRects = 32;

    // Rectangles that together cover every pixel in which `now` (`width` × `height`, rows
    // `width` apart) differs from the frame shown, each made of whole pieces clipped to the
    // frame; the whole frame when nothing was shown yet or the size changed. Empty when
    // nothing changed. `now` becomes the frame shown. The result lives until the next call;
    // no allocation once warm.
    const std::vector<TPixelRect>& Compare(const uint32_t* now, int width, int height);
    // The same, looking only at the pieces `damage` marks (bit p of a row's `words` 64-bit
    // words for piece p, as TBitmap32::Damage gives them): the caller vouches that no other
    // pixel changed since the last Compare. A damage of another size is not trusted.
    const std::vector<TPixelRect>& Compare(const uint32_t* now, int width, int height,
                                           const uint64_t* damage, size_t damageSize);
    // `area` of `now` was shown again (the window system lost it): remember it as shown.
    void Record(const uint32_t* now, int width, int height, const TPixelRect& area);
    // Nothing is known to be shown: the next Compare reports the whole frame.
    void Forget();

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct TSpan {
        int Left, Right;  // in pieces
    };
    void Resize(int width, int height);
    void CloseRects(int row);

    int width_ = 0, height_ = 0, pieces_ = 0;
    bool known_ = false;
    std::vector<uint64_t> prints_;  // pieces_ a row
    std::vector<TSpan> spans_;
    std::vector<TPixelRect> open_;  // rectangles that reached the previous row
    std::vector<bool> touched_;
    std::vector<TPixelRect> rects_;
};

// The fingerprint of `count` pixels (count ≤ TFrameDiff::kPiece).
uint64_t PieceFingerprint(const uint32_t* pixels, int count);

}  // namespace vantorel
