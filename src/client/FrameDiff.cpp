/*
 * Finds the changed rectangles of a frame by fingerprinting every kPiece-pixel piece of every row
 * and comparing each print with the one kept from the last Compare. Compare walks the rows and
 * gathers each row's changed pieces into spans. It then grows open rectangles downward while
 * successive rows keep touching them, and rectangles a row no longer touches move to the result.
 * Record refreshes the prints of an area shown again without comparing it. Forget or a size change
 * makes the next Compare report everything, and damage bits of the right size let Compare skip
 * pieces the caller declares clean.
 */
#include "client/FrameDiff.h"

#include <algorithm>
#include <cstring>

#include "graphics/Bitmap32.h"

namespace vantorel {

// Starts from the first rectangle, so an empty vector must never reach here; each later rectangle
// can only widen the box.
TPixelRect Bounds(const std::vector<TPixelRect>& rects) {
    TPixelRect r = rects.front();
    for (const TPixelRect& x : rects) {
        r.Left = std::min(r.Left, x.Left);
        r.Top = std::min(r.Top, x.Top);
        r.Right = std::max(r.Right, x.Right);
        r.Bottom = std::max(r.Bottom, x.Bottom);
    }
    return r;
}

namespace {

// 64 × 64 → 128-bit multiply folded to 64 bits: every input bit reaches every output bit.
inline uint64_t Mix(uint64_t a, uint64_t b) {
    const unsigned __int128 p = (unsigned __int128)a * b;
    return uint64_t(p) ^ uint64_t(p >> 64);
}

constexpr uint64_t kSeed = 0xa0761d6478bd642full;
constexpr uint64_t kOdd = 0xe7037ed1a0b428dbull;
constexpr uint64_t kEven = 0x8ebc6af09c88c6e3ull;

}  // namespace

// Takes four pixels (two 64-bit words) per step and the one to three left over one at a time,
// mixing in each one's index; the count goes into the seed, so pieces of different lengths start
// from different states.
uint64_t PieceFingerprint(const uint32_t* pixels, int count) {
    uint64_t h = kSeed ^ uint64_t(count);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t a, b;
        memcpy(&a, pixels + i, 8);
        memcpy(&b, pixels + i + 2, 8);
        h = Mix(a ^ kOdd ^ h, b ^ kEven);
    }
    for (; i < count; ++i) h = Mix(uint64_t(pixels[i]) ^ kOdd ^ h, uint64_t(i) ^ kEven);
    return Mix(h ^ kEven, kOdd);
}

void TFrameDiff::Forget() { known_ = false; }

void TFrameDiff::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    // Pieces per row round up: width 40 gives 3, the last covering pixels 32–39. Every print
    // starts at zero and known_ goes false, so the zeros are never compared before a full report
    // refills them.
    pieces_ = (width + kPiece - 1) / kPiece;
    prints_.assign(size_t(pieces_) * size_t(std::max(height, 0)), 0);
    known_ = false;
}

void TFrameDiff::Record(const uint32_t* now, int width, int height, const TPixelRect& area) {
    if (width != width_ || height != height_ || !known_) return;  // the next Compare sends all
    // Only the rows and pieces the area touches, clipped to the frame; the left edge rounds down
    // and the right edge up to whole pieces, so Left 20, Right 40 refingerprints pieces 1 and 2
    // (pixels 16–47).
    const int top = std::max(area.Top, 0), bottom = std::min(area.Bottom, height);
    const int first = std::max(area.Left, 0) / kPiece;
    const int last = (std::min(area.Right, width) + kPiece - 1) / kPiece;
    for (int y = top; y < bottom; ++y)
        for (int p = first; p < last; ++p) {
            const int x = p * kPiece;
            prints_[size_t(y) * size_t(pieces_) + size_t(p)] =
                PieceFingerprint(now + size_t(y) * size_t(width) + size_t(x),
                                 std::min(kPiece, width - x));
        }
}

// Runs after each row's spans: open rectangles no span touched end here and go to the result,
// while the rest move up in order and now reach down through `row`.
void TFrameDiff::CloseRects(int row) {
    size_t kept = 0;
    for (size_t i = 0; i < open_.size(); ++i) {
        if (touched_[i]) open_[kept++] = open_[i];
        else rects_.push_back(open_[i]);
    }
    open_.resize(kept);
    for (TPixelRect& r : open_) r.Bottom = row + 1;
}

const std::vector<TPixelRect>& TFrameDiff::Compare(const uint32_t* now, int width, int height) {
    return Compare(now, width, height, nullptr, 0);
}

const std::vector<TPixelRect>& TFrameDiff::Compare(const uint32_t* now, int width, int height,
                                                   const uint64_t* damage, size_t damageSize) {
    static_assert(kPiece == TBitmap32::kDamagePiece);
    rects_.clear();
    open_.clear();
    // An empty frame forgets everything, so the next real frame is reported whole.
    if (width <= 0 || height <= 0) {
        Resize(0, 0);
        return rects_;
    }
    // Judged before Resize rewrites width_ and height_ and clears known_.
    const bool all = !known_ || width != width_ || height != height_;
    if (width != width_ || height != height_) Resize(width, height);
    known_ = true;
    const size_t words = (size_t(pieces_) + 63) / 64;
    // Damage is used only when the comparison is not already full and holds exactly `words` words
    // per row: width 1920 gives 120 pieces, so 2 words per row and 2 × height in all.
    if (all || damageSize != words * size_t(height)) damage = nullptr;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = now + size_t(y) * size_t(width);
        uint64_t* prints = prints_.data() + size_t(y) * size_t(pieces_);
        const uint64_t* marks = damage ? damage + size_t(y) * words : nullptr;
        spans_.clear();
        for (int p = 0; p < pieces_; ++p) {
            if (marks && !((marks[p >> 6] >> (p & 63)) & 1)) {
                // A whole clean word skips 64 pieces at once.
                if (marks[p >> 6] == 0) p |= 63;
                continue;
            }
            const int x = p * kPiece;
            const uint64_t print = PieceFingerprint(row + x, std::min(kPiece, width - x));
            // Prints are stored even in a full report so the next Compare has a baseline; an equal
            // print is skipped only when the report is not full.
            if (print == prints[p] && !all) continue;
            prints[p] = print;
            // A span with Right 4 takes piece 5 too, since 5 − 4 = 1, and so also covers the
            // unchanged piece 4; piece 6 would have started a new span.
            if (!spans_.empty() && p - spans_.back().Right <= kJoinPieces) spans_.back().Right = p + 1;
            else spans_.push_back({p, p + 1});
        }
        // A row without changes ends every open rectangle.
        if (spans_.empty()) {
            for (const TPixelRect& r : open_) rects_.push_back(r);
            open_.clear();
            continue;
        }
        touched_.assign(open_.size(), false);
        for (const TSpan& s : spans_) {
            // Spans turn into pixels, and the last piece is clipped to the frame width.
            const int left = s.Left * kPiece, right = std::min(s.Right * kPiece, width);
            // A span joins the rectangle above it that it overlaps or nearly touches.
            size_t i = 0;
            for (; i < open_.size(); ++i)
                if (left <= open_[i].Right + kJoinPieces * kPiece &&
                    open_[i].Left <= right + kJoinPieces * kPiece)
                    break;
            // Only the first matching rectangle grows; a span matching none opens a one-row
            // rectangle at y.
            if (i < open_.size()) {
                open_[i].Left = std::min(open_[i].Left, left);
                open_[i].Right = std::max(open_[i].Right, right);
                touched_[i] = true;
            } else {
                open_.push_back({left, y, right, y + 1});
                touched_.push_back(true);
            }
        }
        CloseRects(y);
    }
    for (const TPixelRect& r : open_) rects_.push_back(r);
    open_.clear();
    // Too many rectangles collapse into the one box covering them all.
    if (rects_.size() > size_t(kMaxRects)) {
        rects_.assign(1, Bounds(rects_));
    }
    return rects_;
}

}  // namespace vantorel
