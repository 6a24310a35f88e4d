/*
 * Measures and draws single lines of text. Each line is split at tabs, and each piece is shaped
 * with HarfBuzz one run at a time, a run being a stretch of characters covered by one face. Short
 * pieces are cached per font. DrawText walks the pieces with a pen, puts glyph coverage on a
 * 32-bit surface or a byte mask, and jumps to the next tab stop at each tab. TabbedExtent measures
 * in the same way, while TLineMeasure shapes the line once and sums per-byte advances. Every entry
 * point that resolves a font first takes the cache's mutex, and the shared buffer and the static
 * uncached piece in Shaped depend on that lock.
 */
#include "graphics/TextRenderer.h"

#include <hb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "graphics/Blend.h"
#include "graphics/FontCache.h"
#include "support/Text.h"

namespace vantorel {

namespace {

using TPlacedGlyph = TShapedGlyph;

// Bounds on the pieces a font keeps shaped: a few lines of every meter, not a log's worth.
constexpr size_t kMaxShapedPieces = 256;
// Counts piece text, glyph records and a 64-byte allowance per entry, as Shaped adds them up.
// Passing this or the piece-count bound empties the font's whole cache, not one entry.
constexpr size_t kMaxShapedBytes = size_t(256) << 10;
// Longer pieces (a scrolling text repeated to fill its width) are shaped each time.
constexpr size_t kMaxShapedPieceBytes = 512;

// Relaxed ordering is enough because this counter is only a tally and orders nothing else.
std::atomic<uint64_t> gPiecesShaped{0};

// Widths stay far inside int whatever the text: a megabyte of the widest glyphs would not.
constexpr int64_t kMaxExtent = int64_t(1) << 30;

// Converts 26.6 to whole pixels, rounding halves up: 96 (1.5 px) gives (96+32)>>6 = 2, and -96
// gives -1. The clamp keeps later sums inside int.
int Round26(int64_t v) {
    return int(std::clamp<int64_t>((v + 32) >> 6, -kMaxExtent, kMaxExtent));
}

// Adds in 64 bits and clamps, so pen positions stay in range even after a huge width or a tab
// jump.
int AddExtent(int64_t a, int64_t b) {
    return int(std::clamp<int64_t>(a + b, -kMaxExtent, kMaxExtent));
}

// Covers C0 controls, DEL and C1 controls. ShapePiece ends the run before them and never gives
// them to the shaper, so they take no room.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// A run of joining characters keeps the previous face for 30 of them. The 31st starts a new run in
// the same face, and the count restarts.
constexpr int kMaxJoined = 30;

// Characters that belong to the character before them and must stay in its face's run.
bool JoinsPrevious(char32_t cp) {
    // Zero-width and direction marks, variation selectors and all Unicode marks by general
    // category count as joining.
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F)) return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(cp))) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

// Shapes one tab-free piece, run by run of the face that has its characters. Returns the
// advance in 26.6; glyphs go to `out` when given, and each glyph's advance is added to
// `advances` at its cluster's first byte when given.
int64_t ShapePiece(TFontCache& cache, TFontCache::TFont& font, std::string_view piece,
                   std::vector<TPlacedGlyph>* out, int32_t* advances = nullptr) {
    int64_t pen = 0;
    hb_buffer_t* buffer = cache.Buffer();
    // Shapes bytes [begin, end) with the whole piece passed as context, so the shaper can see the
    // neighbouring text. Clusters come back as byte offsets into the piece. A null face or an
    // empty range shapes nothing.
    auto shapeRun = [&](TFontFace* face, size_t begin, size_t end) {
        if (face == nullptr || end <= begin) return;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, piece.data(), int(piece.size()), unsigned(begin),
                           int(end - begin));
        // Guessing must come after the text is added, because clearing the buffer resets
        // direction, script and language.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->HbFont(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            if (out)
                out->push_back({face, info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
            int32_t advance = pos[i].x_advance;
            // Only glyphs that advance get the face's extra spacing, so zero-width marks stay on
            // their base.
            if (advance != 0) advance += face->ExtraAdvance();
            pen += advance;
            if (advances && info[i].cluster < piece.size()) advances[info[i].cluster] += advance;
        }
    };

    // A null runFace means no run is open. A mark that follows a control character, or starts the
    // piece, looks up a face of its own.
    TFontFace* runFace = nullptr;
    size_t runStart = 0;
    size_t i = 0;
    int joined = 0;
    while (i < piece.size()) {
        size_t at = i;
        char32_t cp = Utf8Next(piece, i);
        // The control character's bytes are dropped: the run ends before it, and the next visible
        // character opens a new run.
        if (IsControl(cp)) {
            shapeRun(runFace, runStart, at);
            runFace = nullptr;
            continue;
        }
        if (runFace != nullptr && JoinsPrevious(cp)) {
            // Marks stacked beyond what any script uses (the stream-safe limit) start a run of
            // their own: shaping one base with tens of thousands of marks is quadratic.
            if (++joined <= kMaxJoined) continue;
            shapeRun(runFace, runStart, at);
            runStart = at;
            joined = 0;
            continue;
        }
        joined = 0;
        // A change of face closes the current run and opens a new one at this character.
        TFontFace* face = cache.FaceFor(font, cp);
        if (face != runFace) {
            shapeRun(runFace, runStart, at);
            runFace = face;
            runStart = at;
        }
    }
    // Shapes the last open run, which reaches to the end of the piece.
    shapeRun(runFace, runStart, piece.size());
    return pen;
}

// The piece shaped in `font`, from the font's cache when it was shaped before. What it
// returns lives until the next call (the caller holds the cache's lock).
const TShapedPiece& Shaped(TFontCache& cache, TFontCache::TFont& font, std::string_view piece) {
    auto it = font.Shaped.find(piece);
    if (it != font.Shaped.end()) return it->second;
    gPiecesShaped.fetch_add(1, std::memory_order_relaxed);
    // This piece is shared by all fonts and is overwritten by the next uncached shaping, so
    // callers must finish with the returned reference before shaping another piece.
    static TShapedPiece uncached; // guarded by the cache's lock
    TShapedPiece* target = &uncached;
    // Pieces longer than 512 bytes are never cached. Caching one evicts everything once either
    // bound is reached.
    if (piece.size() <= kMaxShapedPieceBytes) {
        if (font.Shaped.size() >= kMaxShapedPieces || font.ShapedBytes >= kMaxShapedBytes) {
            font.Shaped.clear();
            font.ShapedBytes = 0;
        }
        target = &font.Shaped.emplace(std::string(piece), TShapedPiece()).first->second;
    }
    // Only the reused uncached piece can hold old glyphs here, since a new entry starts empty.
    target->Glyphs.clear();
    target->Advance = ShapePiece(cache, font, piece, &target->Glyphs);
    if (target != &uncached) {
        // Trimming the spare capacity keeps the byte count close to what the entry really holds.
        target->Glyphs.shrink_to_fit();
        font.ShapedBytes += piece.size() + target->Glyphs.size() * sizeof(TShapedGlyph) + 64;
    }
    return *target;
}

int TabWidth(const TFontCache::TFont& font, int tabStop) {
    // A stop of 0 or less gives 8 average widths, for example 7 gives 56. The minimum of 1 keeps
    // NextTab from dividing by zero.
    return tabStop > 0 ? tabStop : std::max(1, 8 * font.Primary->AverageCharWidth());
}

// Next tab stop strictly after x, counted from the origin; text scrolled off to the left
// can stand before it.
int NextTab(int x, int tab) {
    // Floor division that also works for negative x. With tab 56, x = -10 floors to -1 and gives
    // 0, and x = 56 floors to 1 and gives 112, strictly after x.
    int64_t floor = x >= 0 ? int64_t(x) / tab : -((-int64_t(x) + tab - 1) / tab);
    return int(std::clamp<int64_t>((floor + 1) * tab, INT32_MIN / 2, INT32_MAX / 2));
}

// Computes d + (255 - d) × c / 255 with rounding. For d = 100 and c = 128 this gives 178, and for
// d = 0 it gives c itself.
uint8_t Over(uint32_t d, uint32_t c) {
    uint32_t t = (255 - d) * c + 128;
    return uint8_t(d + ((t + (t >> 8)) >> 8));
}

// Applies Over to red, green and blue separately and keeps alpha. Because Over(0, c) is c, the
// fast path just writes c into each channel.
void Cover(TColor32& pixel, uint8_t c) {
    uint32_t p = pixel;
    // Text mostly lands on a cleared layer, where covering black gives the coverage itself.
    if ((p & 0x00FFFFFFu) == 0) {
        pixel = p | uint32_t(c) * 0x010101u;
        return;
    }
    pixel = (p & 0xFF000000u) | uint32_t(Over((p >> 16) & 0xFF, c)) << 16 |
            uint32_t(Over((p >> 8) & 0xFF, c)) << 8 | Over(p & 0xFF, c);
}

void DrawGlyph(TBitmap32& surface, const TGlyphImage& glyph, int left, int top) {
    // x0 and y0 skip glyph columns and rows left of or above the target, and x1 and y1 skip those
    // past its right and bottom edges.
    int x0 = std::max(0, -left);
    int y0 = std::max(0, -top);
    int x1 = std::min(glyph.Width, surface.Width() - left);
    int y1 = std::min(glyph.Height, surface.Height() - top);
    for (int gy = y0; gy < y1; ++gy) {
        const uint8_t* src = glyph.Coverage.data() + size_t(gy) * size_t(glyph.Width);
        TColor32* dst = surface.PixelPtr(left, top + gy, x1);
        for (int gx = x0; gx < x1; ++gx) {
            if (src[gx]) Cover(dst[gx], src[gx]);
        }
    }
}

// Overlapping glyphs add their coverage through Over, which never goes past 255.
void DrawGlyph(TCoverageMask& mask, const TGlyphImage& glyph, int left, int top) {
    int x0 = std::max(0, -left);
    int y0 = std::max(0, -top);
    int x1 = std::min(glyph.Width, mask.Width - left);
    int y1 = std::min(glyph.Height, mask.Height - top);
    for (int gy = y0; gy < y1; ++gy) {
        const uint8_t* src = glyph.Coverage.data() + size_t(gy) * size_t(glyph.Width);
        uint8_t* dst = mask.Bits.data() + size_t(top + gy) * size_t(mask.Width) + left;
        for (int gx = x0; gx < x1; ++gx) {
            if (src[gx]) dst[gx] = Over(dst[gx], src[gx]);
        }
    }
}

// Clips the bar to the surface and covers it fully. It draws nothing when x1 >= x2 or y1 >= y2.
void FillBar(TBitmap32& surface, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, surface.Width());
    y2 = std::min(y2, surface.Height());
    for (int y = y1; y < y2; ++y) {
        TColor32* row = surface.ScanLine(y);
        for (int x = x1; x < x2; ++x) Cover(row[x], 255);
    }
}

void FillBar(TCoverageMask& mask, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, mask.Width);
    y2 = std::min(y2, mask.Height);
    for (int y = y1; y < y2; ++y)
        if (x1 < x2) std::fill(mask.Bits.begin() + (size_t(y) * size_t(mask.Width) + x1),
                               mask.Bits.begin() + (size_t(y) * size_t(mask.Width) + x2), 255);
}

// These overloads let the DrawText template measure either kind of target.
int TargetWidth(const TBitmap32& surface) { return surface.Width(); }
int TargetHeight(const TBitmap32& surface) { return surface.Height(); }
int TargetWidth(const TCoverageMask& mask) { return mask.Width; }
int TargetHeight(const TCoverageMask& mask) { return mask.Height; }

template <class Target>
void DrawText(Target& target, const TFontSpec& spec, int x, int y, std::string_view text,
              int tabStop, int tabOrigin) {
    TFontCache& cache = TFontCache::Instance();
    std::lock_guard<std::mutex> lock(cache.Mutex());
    TFontCache::TFont* font = cache.Resolve(spec);
    if (font == nullptr) return;
    const TFontFace& primary = *font->Primary;
    const int targetWidth = TargetWidth(target);
    int height = primary.Ascent() + primary.Descent();
    // Skips the line when it starts below the target, or when its cell plus half a cell of margin
    // for lower glyphs lies wholly above it.
    if (y >= TargetHeight(target) || y + height + height / 2 < 0) return;
    int tab = TabWidth(*font, tabStop);
    int baseline = y + primary.Ascent();

    int pen = x;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\t', start);
        // When no tab is left, end is npos and substr takes the rest of the text.
        const TShapedPiece& shaped = Shaped(cache, *font, text.substr(start, end - start));
        const std::vector<TPlacedGlyph>& glyphs = shaped.Glyphs;
        int width = Round26(shaped.Advance);
        // Culls pieces that lie wholly outside the target horizontally, using the cell height as a
        // margin for glyph overhang.
        if (pen < targetWidth && int64_t(pen) + width + height >= 0) {
            for (const TPlacedGlyph& g : glyphs) {
                const TGlyphImage& image = g.Face->Glyph(g.Glyph);
                if (image.Width == 0) continue;
                const int64_t left = int64_t(pen) + Round26(g.X) + image.Left;
                if (left >= targetWidth || left + image.Width <= 0) continue;
                // The glyph's top is the baseline, minus its shaped y offset, minus its bitmap's
                // top bearing.
                DrawGlyph(target, image, int(left), baseline - Round26(g.Y) - image.Top);
            }
            // Underline and strike-out cover only each piece's own width, so the gaps left by tabs
            // stay bare.
            if (spec.Style & fsUnderline) {
                int top = baseline + primary.UnderlineOffset();
                FillBar(target, pen, top, AddExtent(pen, width),
                        top + primary.UnderlineThickness());
            }
            if (spec.Style & fsStrikeOut) {
                int top = baseline - primary.StrikeOutOffset();
                FillBar(target, pen, top, AddExtent(pen, width),
                        top + primary.StrikeOutThickness());
            }
        }
        // The pen moves on even for culled pieces, so the pieces after them keep their places.
        pen = AddExtent(pen, width);
        if (end == std::string_view::npos) break;
        // Tab stops are counted from tabOrigin. With origin 10, pen 40 and tab 56, NextTab(30)
        // gives 56, so the pen moves to 66.
        pen = AddExtent(tabOrigin, NextTab(AddExtent(pen, -int64_t(tabOrigin)), tab));
        start = end + 1;
    }
}

} // namespace

uint64_t TTextRenderer::PiecesShaped() {
    return gPiecesShaped.load(std::memory_order_relaxed);
}

int TTextRenderer::Height(const TFontSpec& spec) {
    TFontCache& cache = TFontCache::Instance();
    std::lock_guard<std::mutex> lock(cache.Mutex());
    TFontCache::TFont* font = cache.Resolve(spec);
    // Returns 0 when the spec resolves to no font.
    return font ? font->Primary->Ascent() + font->Primary->Descent() : 0;
}

int TTextRenderer::Width(const TFontSpec& spec, std::string_view text) {
    // A tab stop of 0 selects the default tab width of 8 average characters.
    return TabbedExtent(spec, text, 0).cx;
}

TSize32 TTextRenderer::TabbedExtent(const TFontSpec& spec, std::string_view text, int tabStop) {
    if (text.empty()) return {0, 0};
    TFontCache& cache = TFontCache::Instance();
    std::lock_guard<std::mutex> lock(cache.Mutex());
    TFontCache::TFont* font = cache.Resolve(spec);
    if (font == nullptr) return {0, 0};
    int tab = TabWidth(*font, tabStop);
    int x = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\t', start);
        // Each piece is rounded on its own before it is added, and tabs are counted from x = 0.
        x = AddExtent(x, Round26(Shaped(cache, *font, text.substr(start, end - start)).Advance));
        if (end == std::string_view::npos) break;
        x = NextTab(x, tab);
        start = end + 1;
    }
    // The height is the cell height even when the text is only tabs.
    return {x, font->Primary->Ascent() + font->Primary->Descent()};
}

void TTextRenderer::TabbedTextOut(TBitmap32& surface, const TFontSpec& spec, int x, int y,
                                  std::string_view text, int tabStop, int tabOrigin) {
    if (surface.Empty() || text.empty()) return;
    DrawText(surface, spec, x, y, text, tabStop, tabOrigin);
    // Changed is called only after drawing, and is skipped for an empty surface or an empty text.
    surface.Changed();
}

void TTextRenderer::TabbedTextOut(TCoverageMask& mask, const TFontSpec& spec, int x, int y,
                                  std::string_view text, int tabStop, int tabOrigin) {
    if (mask.Empty() || text.empty()) return;
    DrawText(mask, spec, x, y, text, tabStop, tabOrigin);
}

void TCoverageMask::SetSize(int width, int height) {
    Width = std::max(width, 0);
    Height = std::max(height, 0);
    // The limits of a surface, and no more memory than there is: an empty mask draws nothing.
    if (!TBitmap32::SizeAllowed(Width, Height)) Width = Height = 0;
    try {
        Bits.assign(size_t(Width) * size_t(Height), 0);
    } catch (const std::bad_alloc&) {
        Bits.clear();
        Width = Height = 0;
    }
}

void TCoverageMask::DrawTo(TBitmap32& dst, int x, int y, int rows, TColor32 color) const {
    const int alpha = AlphaComponent(color);
    if (Empty() || dst.Empty() || alpha <= 0) return;
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + Width, dst.Width());
    const int64_t y0 = std::max<int64_t>(y, 0);
    // Rows are clamped to 0..Height, and the bounds are computed in 64 bits so that x + Width
    // cannot overflow.
    const int64_t y1 = std::min<int64_t>(int64_t(y) + std::clamp(rows, 0, Height), dst.Height());
    if (x0 >= x1 || y0 >= y1) return;
    // A row in colour at a time, merged as the same line drawn in colour would be.
    thread_local std::vector<TColor32> row;
    const int n = int(x1 - x0);
    row.resize(size_t(n));
    const TColor32 rgb = color & 0x00FFFFFF;
    for (int64_t yy = y0; yy < y1; ++yy) {
        const uint8_t* c = Bits.data() + size_t(yy - y) * size_t(Width) + size_t(x0 - x);
        // Coverage becomes the pixel's alpha over the colour's RGB, and zero coverage gives a
        // fully transparent pixel.
        for (int i = 0; i < n; ++i) row[size_t(i)] = c[i] ? TColor32(c[i]) << 24 | rgb : 0;
        CombineLine(row.data(), dst.PixelPtr(int(x0), int(yy), n), n, cmMerge, alpha);
    }
    dst.Changed();
}

TLineMeasure::TLineMeasure(const TFontSpec& spec, std::string_view text, int tabStop)
    : text_(text), advances_(text.size(), 0) {
    TFontCache& cache = TFontCache::Instance();
    std::lock_guard<std::mutex> lock(cache.Mutex());
    TFontCache::TFont* font = cache.Resolve(spec);
    if (font == nullptr) return;
    tab_ = TabWidth(*font, tabStop);
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\t', start);
        std::string_view piece = text.substr(start, end - start);
        // The offset pointer makes cluster offsets within each piece land on their bytes in the
        // whole line. Tab bytes keep an advance of 0.
        ShapePiece(cache, *font, piece, nullptr, advances_.data() + start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Resets both sums, so tabs within the part are counted from the part's start, just as
// TabbedExtent counts them from 0.
void TLineMeasure::Start(size_t from) {
    end_ = std::min(from, text_.size());
    done_ = 0;
    piece_ = 0;
}

int TLineMeasure::ExtendTo(size_t to) {
    to = std::min(to, text_.size());
    for (; end_ < to; ++end_) {
        // At a tab, the piece so far is rounded and the total jumps to the next stop. For example
        // 1000 in 26.6 rounds to 16, and with tab 56 the total becomes 56. A `to` at or before the
        // current end adds nothing.
        if (text_[end_] == '\t') {
            done_ = NextTab(AddExtent(done_, Round26(piece_)), tab_);
            piece_ = 0;
        } else {
            piece_ += advances_[end_];
        }
    }
    return Width();
}

// Extends one byte at a time, so on failure end_ includes the byte that passed the limit. A part
// already over the limit returns false without growing.
bool TLineMeasure::ExtendWithin(size_t to, int limit) {
    to = std::min(to, text_.size());
    if (Width() > limit) return false;
    while (end_ < to) {
        ExtendTo(end_ + 1);
        if (Width() > limit) return false;
    }
    return true;
}

int TLineMeasure::Width() const {
    // The total is the whole pixels up to the last tab plus the rounded piece since that tab.
    return AddExtent(done_, Round26(piece_));
}

} // namespace vantorel
