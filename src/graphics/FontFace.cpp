/*
 * Opens font faces through FreeType at a requested pixel size and quality, works out Windows-style
 * cell metrics, and rasterises glyphs into one coverage byte per pixel, cached per face.
 * TFontFile::Map maps a file read-only, and every face built over that mapping holds its
 * shared_ptr, so the bytes outlive the FT_Face reading them. TFontFace::Open picks a size, load
 * flags and render mode from the key, creates a HarfBuzz font over the same FT_Face, then fills
 * each metric from the font's tables or from a fallback. Glyph serves from the cache or calls
 * Rasterise, which turns each FreeType pixel mode into coverage.
 */
#include "graphics/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantorel {

namespace {

// A face's glyph cache is dropped whole when it grows past this; one big font on a meter
// cannot eat memory without bound.
constexpr size_t kGlyphCacheLimit = 4u << 20;

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; every metric scaled
// from font units goes through it.
int RoundToInt(double v) {
    return int(std::lround(v));
}

} // namespace

// Starts from the file name's hash and mixes in every other key field, so keys equal under
// operator== hash alike; Embolden and Oblique share one value as bits 0 and 1, which keeps the
// four style combinations apart.
size_t TFaceKeyHash::operator()(const TFaceKey& k) const {
    size_t h = std::hash<std::string>()(k.File);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(size_t(k.Index));
    mix(size_t(k.PixelSize));
    mix(size_t(k.Quality));
    mix(size_t(k.Embolden) | size_t(k.Oblique) << 1);
    return h;
}

// The descriptor is closed right after mmap because the mapping stays valid without it; a failed
// stat, a non-regular file or an empty one leaves data as MAP_FAILED and gives null, since mmap of
// zero length fails.
std::shared_ptr<TFontFile> TFontFile::Map(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return nullptr;
    // Built with new because the constructor is private, which also keeps make_shared from
    // reaching it.
    std::shared_ptr<TFontFile> file(new TFontFile);
    file->data_ = static_cast<const uint8_t*>(data);
    file->size_ = size_t(st.st_size);
    return file;
}

TFontFile::~TFontFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}

// With a mapping the face reads from memory, otherwise FreeType opens the path itself. Any later
// null return destroys result, whose destructor calls FT_Done_Face.
std::unique_ptr<TFontFace> TFontFace::Open(FT_Library library, const TFaceKey& key,
                                           std::shared_ptr<TFontFile> file) {
    FT_Face face = nullptr;
    const FT_Error error =
        file ? FT_New_Memory_Face(library, file->Data(), FT_Long(file->Size()), key.Index, &face)
             : FT_New_Face(library, key.File.c_str(), key.Index, &face);
    if (error != 0) return nullptr;
    std::unique_ptr<TFontFace> result(new TFontFace);
    result->key_ = key;
    result->file_ = std::move(file);
    result->face_ = face;

    // Scalable faces take the exact size; bitmap-only faces take the strike nearest in height, and
    // ties keep the earlier one because the test is strict: strikes of 12 and 16 px for a 14 px
    // request keep 12.
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(key.PixelSize)) != 0) return nullptr;
    } else if (face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            if (std::abs(face->available_sizes[i].height - key.PixelSize) <
                std::abs(face->available_sizes[best].height - key.PixelSize))
                best = i;
        }
        if (FT_Select_Size(face, best) != 0) return nullptr;
    } else {
        return nullptr;
    }

    // Quality sets both the hinting target and the render mode; any quality other than these two
    // gets normal antialiased grey.
    switch (key.Quality) {
    case fqNonAntialiased:
        result->loadFlags_ = FT_LOAD_TARGET_MONO;
        result->renderMode_ = FT_RENDER_MODE_MONO;
        break;
    case fqClearType:
        result->loadFlags_ = FT_LOAD_TARGET_LCD;
        result->renderMode_ = FT_RENDER_MODE_LCD;
        break;
    default:
        result->loadFlags_ = FT_LOAD_TARGET_NORMAL;
        result->renderMode_ = FT_RENDER_MODE_NORMAL;
        break;
    }

    // The HarfBuzz font gets the same load flags as the rasteriser, so shaped advances follow the
    // same hinting as the drawn glyphs.
    result->hbFont_ = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(result->hbFont_, result->loadFlags_);

    const FT_Size_Metrics& sm = face->size->metrics;
    // ppem falls back to the requested size when FreeType reports 0; scale turns font units into
    // pixels and is 0 when units_per_EM is unknown, which turns off every table-based branch
    // below.
    double ppem = sm.y_ppem > 0 ? sm.y_ppem : key.PixelSize;
    double scale = face->units_per_EM > 0 ? ppem / face->units_per_EM : 0.0;
    // FT_MulFix gives the EM in 26.6 pixels, so a 16 px face has 1024 and gets 1024 / 24 = 42,
    // about two thirds of a pixel; bitmap faces get a flat 64, one pixel.
    if (key.Embolden) {
        // The strength FreeType's own emboldening uses, so the advance grows by what the
        // outline grows.
        result->extraAdvance_ = int32_t(FT_MulFix(face->units_per_EM, sm.y_scale) / 24);
        if (!FT_IS_SCALABLE(face)) result->extraAdvance_ = 64;
    }

    // A missing table, a table whose version is 0xFFFF, or a zero scale all make the code fall
    // back to FreeType's size metrics.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    bool haveOs2 = os2 != nullptr && os2->version != 0xFFFF && scale > 0;
    if (haveOs2 && os2->usWinAscent + os2->usWinDescent > 0) {
        result->ascent_ = RoundToInt(os2->usWinAscent * scale);
        result->descent_ = RoundToInt(os2->usWinDescent * scale);
    } else {
        // The size metrics are 26.6; adding 63 before the shift rounds up to whole pixels, and the
        // descender is negative, so it is negated first.
        result->ascent_ = int((sm.ascender + 63) >> 6);
        result->descent_ = int((-sm.descender + 63) >> 6);
    }
    // A cell of zero height would hide every line of text, so ascent then becomes ppem, at least
    // 1.
    if (result->ascent_ + result->descent_ <= 0) result->ascent_ = std::max(1, int(ppem));

    if (haveOs2 && os2->xAvgCharWidth > 0)
        result->avgCharWidth_ = RoundToInt(os2->xAvgCharWidth * scale);
    if (result->avgCharWidth_ <= 0) result->avgCharWidth_ = std::max(1, int(ppem / 2));

    // underline_position is negative below the baseline, so negating it gives the distance down to
    // the line's centre, and half the thickness is taken off to reach its top row; at scale 0.016,
    // position -100 and thickness 50 give 1 row thick, offset round(1.6 - 0.5) = 1.
    if (scale > 0 && face->underline_thickness > 0) {
        double thickness = std::max(1.0, face->underline_thickness * scale);
        result->underlineThickness_ = std::max(1, RoundToInt(thickness));
        result->underlineOffset_ =
            std::max(1, RoundToInt(-face->underline_position * scale - thickness / 2));
    } else {
        result->underlineThickness_ = std::max(1, int(ppem / 14));
        result->underlineOffset_ = std::max(1, int(ppem / 10));
    }
    // The table's offset is used as given, without a lower bound of 1 like the fallback has.
    if (haveOs2 && os2->yStrikeoutSize > 0) {
        result->strikeOutThickness_ = std::max(1, RoundToInt(os2->yStrikeoutSize * scale));
        result->strikeOutOffset_ = RoundToInt(os2->yStrikeoutPosition * scale);
    } else {
        result->strikeOutThickness_ = result->underlineThickness_;
        result->strikeOutOffset_ = std::max(1, int(ppem * 0.3));
    }
    // Keep the lines inside the cell so they are drawn whenever the text is.
    result->underlineOffset_ = std::min(
        result->underlineOffset_, std::max(0, result->descent_ - result->underlineThickness_));
    return result;
}

// file_ is a member and is destroyed after this body runs, so the mapping still exists while
// FT_Done_Face frees the face reading it.
TFontFace::~TFontFace() {
    if (hbFont_) hb_font_destroy(hbFont_);
    if (face_) FT_Done_Face(face_);
}

// Glyph index 0 is the notdef glyph, so 0 means the face lacks the character.
bool TFontFace::HasChar(char32_t cp) const {
    return FT_Get_Char_Index(face_, FT_ULong(cp)) != 0;
}

// The limit is checked before inserting, so the cache may pass it by one glyph before the next
// miss empties it; a returned reference lasts until a later call clears the cache. A glyph that
// fails to render is still cached, empty, so it is not retried.
const TGlyphImage& TFontFace::Glyph(uint32_t glyphIndex) {
    auto it = glyphs_.find(glyphIndex);
    if (it != glyphs_.end()) return it->second;
    if (cachedBytes_ > kGlyphCacheLimit) {
        glyphs_.clear();
        cachedBytes_ = 0;
    }
    TGlyphImage& image = glyphs_[glyphIndex];
    Rasterise(glyphIndex, image);
    cachedBytes_ += image.Coverage.size() + sizeof(TGlyphImage) + 32;
    return image;
}

// Every early return leaves the image at its defaults: no coverage and zero size. Synthetic bold
// and oblique change the loaded outline before rendering; bitmap slots from embedded strikes skip
// rendering.
void TFontFace::Rasterise(uint32_t glyphIndex, TGlyphImage& image) {
    if (FT_Load_Glyph(face_, glyphIndex, loadFlags_) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    if (key_.Embolden) FT_GlyphSlot_Embolden(slot);
    if (key_.Oblique) FT_GlyphSlot_Oblique(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_Render_Mode(renderMode_)) != 0)
        return;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.buffer == nullptr || bm.rows == 0 || bm.width == 0) return;

    int width = int(bm.width);
    // LCD bitmaps hold three bytes per pixel, so their width counts subpixels.
    if (bm.pixel_mode == FT_PIXEL_MODE_LCD) width /= 3;
    int height = int(bm.rows);
    if (width <= 0) return;
    // A negative pitch means rows are stored bottom-up, so row y is counted from the last row.
    auto row = [&bm](int y) -> const uint8_t* {
        int pitch = bm.pitch;
        return pitch >= 0 ? bm.buffer + size_t(y) * size_t(pitch)
                          : bm.buffer + size_t(int(bm.rows) - 1 - y) * size_t(-pitch);
    };

    image.Coverage.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = row(y);
        uint8_t* dst = image.Coverage.data() + size_t(y) * size_t(width);
        switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_GRAY: {
            // Levels are scaled to 0..255: with 4 greys levels is 3, and a value of 2 becomes 170.
            int levels = std::max(2, int(bm.num_grays)) - 1;
            if (levels == 255) {
                std::copy(src, src + width, dst);
            } else {
                for (int x = 0; x < width; ++x)
                    dst[x] = uint8_t(std::min(255, src[x] * 255 / levels));
            }
            break;
        }
        case FT_PIXEL_MODE_MONO:
            // Eight pixels a byte, most significant bit first: x = 9 reads byte 1 with mask 0x40.
            for (int x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            break;
        case FT_PIXEL_MODE_LCD:
            // The blue subpixel, as reading a ClearType rendering's blue channel gives it;
            // averaging the three smears the filter's blur over every stem.
            for (int x = 0; x < width; ++x) dst[x] = src[3 * x + 2];
            break;
        case FT_PIXEL_MODE_BGRA:
            // Colour bitmaps give their alpha byte as coverage.
            for (int x = 0; x < width; ++x) dst[x] = src[4 * x + 3];
            break;
        // Any other pixel mode gives an empty image.
        default:
            image.Coverage.clear();
            return;
        }
    }
    // Placement is set only when coverage was filled, so empty images keep zero size and position.
    image.Left = slot->bitmap_left;
    image.Top = slot->bitmap_top;
    image.Width = width;
    image.Height = height;
}

} // namespace vantorel
