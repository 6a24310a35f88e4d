/*
 * Tracks, for each meter, its drawing key and the bounds of the pieces it drew, so that each
 * refresh paints only meters whose key changed or whose pixels the static layer will cover again.
 * Start sizes the plan, and Decide picks the painters and fills the relay bits. Painted is called
 * after each meter's paint in list order; it records what the meter drew and reports whether a
 * kept meter above was drawn over. Damage bits are laid out as height_ rows of words_ 64-bit
 * words, one bit per piece.
 */
#include "client/RepaintPlan.h"

#include <algorithm>
#include <bit>

namespace vantorel {

namespace {

constexpr int kPiece = TBitmap32::kDamagePiece;

// A rect with no width or no height counts as empty, whatever its corners are.
bool Empty(const TPixelRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }

bool Overlap(const TPixelRect& a, const TPixelRect& b) {
    return !Empty(a) && !Empty(b) && a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom &&
           b.Top < a.Bottom;
}

}  // namespace

TPixelRect Join(const TPixelRect& a, const TPixelRect& b) {
    // Empty sides are ignored, so a box can be grown from nothing.
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

void TRepaintPlan::Start(int width, int height, int words, size_t meters) {
    width_ = width;
    height_ = height;
    words_ = words;
    meters_.assign(meters, Meter{});
    // Until the first Decide, every meter counts as painting.
    paints_.assign(meters, 1);
}

TPixelRect TRepaintPlan::Clip(const TPixelRect& r) const {
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width_),
            std::min(r.Bottom, height_)};
}

void TRepaintPlan::Mark(TBitmap32::TDamageBits& bits, const TPixelRect& area) const {
    const TPixelRect r = Clip(area);
    // Bits sized for another frame are ignored rather than indexed.
    if (Empty(r) || bits.size() != size_t(words_) * size_t(height_)) return;
    // These are the pieces the span hits: with Left = 2*kPiece+1 and Right = 4*kPiece, first is 2
    // and last is 3.
    const int first = r.Left / kPiece, last = (r.Right - 1) / kPiece;
    for (int y = r.Top; y < r.Bottom; ++y) {
        uint64_t* row = bits.data() + size_t(y) * size_t(words_);
        // Piece p lives in word p/64, at bit p%64.
        for (int p = first; p <= last; ++p) row[p >> 6] |= uint64_t(1) << (p & 63);
    }
}

bool TRepaintPlan::Touches(const TBitmap32::TDamageBits& bits, const TPixelRect& area) const {
    const TPixelRect r = Clip(area);
    if (Empty(r) || bits.size() != size_t(words_) * size_t(height_)) return false;
    const int first = r.Left / kPiece, last = (r.Right - 1) / kPiece;
    for (int y = r.Top; y < r.Bottom; ++y) {
        const uint64_t* row = bits.data() + size_t(y) * size_t(words_);
        for (int w = first >> 6; w <= last >> 6; ++w) {
            uint64_t mask = ~uint64_t(0);
            // In the first word, only the bits from the first piece up are kept.
            if (w == first >> 6) mask &= ~uint64_t(0) << (first & 63);
            // In the last word, only the bits up to the last piece are kept; when that is bit 63
            // the whole word is kept, which avoids shifting by 64.
            if (w == last >> 6 && (last & 63) != 63) mask &= (uint64_t(1) << ((last & 63) + 1)) - 1;
            if (row[w] & mask) return true;
        }
    }
    return false;
}

TPixelRect TRepaintPlan::PieceBounds(const TBitmap32::TDamageBits& bits) const {
    TPixelRect box;
    if (bits.size() != size_t(words_) * size_t(height_)) return box;
    for (int y = 0; y < height_; ++y) {
        const uint64_t* row = bits.data() + size_t(y) * size_t(words_);
        int first = -1, last = -1;
        for (int w = 0; w < words_; ++w) {
            if (!row[w]) continue;
            // The lowest and highest set bits of the row give its first and last piece.
            if (first < 0) first = w * 64 + std::countr_zero(row[w]);
            last = w * 64 + 63 - std::countl_zero(row[w]);
        }
        if (first < 0) continue;
        // The right edge is capped at the frame width, because the last piece may reach past it.
        box = Join(box, {first * kPiece, y, std::min((last + 1) * kPiece, width_), y + 1});
    }
    return box;
}

void TRepaintPlan::Decide(std::vector<std::string>& keys, const std::vector<char>& keyed,
                          const std::vector<TPixelRect>& rects, TBitmap32::TDamageBits& relay) {
    const size_t n = meters_.size();
    // Every meter starts as not painting; paint() marks one and lays its reach and its rect into
    // relay.
    paints_.assign(n, 0);
    const auto paint = [&](size_t i) {
        paints_[i] = 1;
        Mark(relay, meters_[i].Reach);  // holds Last too
        Mark(relay, rects[i]);
    };
    for (size_t i = 0; i < n; ++i) {
        Meter& m = meters_[i];
        // Meters with nothing recorded yet, with no key, or whose key changed are painted.
        if (!m.Known || !keyed[i] || keys[i] != m.Key) paint(i);
    }
    // Laying the layer again wipes the pixels of every meter drawn there: those paint too,
    // which may wipe more.
    for (bool grew = true; grew;) {
        // The loop repeats until a full pass adds no painter; each pass that continues adds at
        // least one, so there are at most n+1 passes.
        grew = false;
        for (size_t i = 0; i < n; ++i) {
            // A kept meter joins only when its last pieces touch the relay as it has grown so far.
            if (paints_[i] || !Touches(relay, meters_[i].Last)) continue;
            paint(i);
            grew = true;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (!paints_[i]) continue;
        Meter& m = meters_[i];
        // Known stays false until Painted confirms a complete paint.
        m.Known = false;
        m.Keyed = keyed[i];
        m.Key.clear();
        // The new key moves into the plan, and keys[i] is left empty for painted meters.
        if (keyed[i]) m.Key.swap(keys[i]);
    }
}

bool TRepaintPlan::Painted(size_t i, const TBitmap32::TDamageBits& drawn, bool complete) {
    // An index past the plan is reported as sound.
    if (i >= meters_.size()) return true;
    Meter& m = meters_[i];
    m.Last = PieceBounds(drawn);
    m.Reach = Join(m.Reach, m.Last);
    // Only a complete, keyed paint lets the meter keep its pixels in the next frame.
    m.Known = complete && m.Keyed;
    bool sound = true;
    // Later meters in the list are drawn above this one; a kept one whose last box overlaps this
    // paint and whose pieces this paint touched makes the frame unsound.
    for (size_t j = i + 1; j < meters_.size() && sound; ++j)
        if (!paints_[j] && Overlap(m.Last, meters_[j].Last) && Touches(drawn, meters_[j].Last))
            sound = false;
    return sound;
}

}  // namespace vantorel
