/*
 * Keeps the display DPI and a process-wide cache that turns font requests into opened FreeType
 * faces through fontconfig. Resolve keys each request by name, pixel size, style, quality and
 * language, matches it with fontconfig, and opens the face through OpenFace. OpenFace shares
 * mapped font files and caches faces by file, index, size, quality and synthetic styling. FaceFor
 * finds and remembers, per code point, a face that has the character. Every TFont and face pointer
 * handed out stays valid only until Clear, which Resolve runs when the cache grows past its
 * bounds.
 */
#include "graphics/FontCache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace vantorel {

namespace {

// Relaxed order suffices: only the value itself is shared, and no other data is published with it.
std::atomic<int> gDisplayDpi{96};

// Bounds on what the cache holds; past them it starts again from nothing.
constexpr size_t kMaxFonts = 256;
constexpr size_t kMaxFaces = 64;
// A per-font bound: reaching it clears only that font's fallback map.
constexpr size_t kMaxFallbacks = 4096;

// Windows character set numbers as a language fontconfig can prefer faces for.
const char* CharsetLanguage(int charset) {
    // Any other number, the default charset 1 included, adds no language to the request.
    switch (charset) {
    case 128:
        return "ja";
    case 129:
    case 130:
        return "ko";
    case 134:
        return "zh-cn";
    case 136:
        return "zh-tw";
    case 161:
        return "el";
    case 162:
        return "tr";
    case 163:
        return "vi";
    case 177:
        return "he";
    case 178:
        return "ar";
    case 186:
        return "lt";
    case 204:
        return "ru";
    case 222:
        return "th";
    case 238:
        return "pl";
    default:
        return nullptr;
    }
}

} // namespace

int DisplayDpi() {
    return gDisplayDpi.load(std::memory_order_relaxed);
}

void SetDisplayDpi(int dpi) {
    // A stray resource value must not make a frame of absurd size.
    gDisplayDpi.store(dpi > 0 ? std::clamp(dpi, kMinDisplayDpi, kMaxDisplayDpi) : 96,
                      std::memory_order_relaxed);
}

// Size 0 counts as 8 points and negative sizes by their magnitude. For example, 8 points at 96 dpi
// is 10.67, which rounds to 11 pixels.
int FontPixelSize(int points) {
    if (points == 0) points = 8;
    double px = std::abs(double(points)) * DisplayDpi() / 72.0;
    return std::clamp(int(std::lround(px)), 1, 1024);
}

// A TFont owns only its request pattern; Primary and the fallback faces belong to faces_.
TFontCache::TFont::~TFont() {
    if (Pattern) FcPatternDestroy(Pattern);
}

TFontCache& TFontCache::Instance() {
    static TFontCache cache;
    return cache;
}

// If FreeType fails to start, library_ stays null and every Resolve returns null.
TFontCache::TFontCache() {
    // A configuration of our own rather than fontconfig's process-wide one: it is released
    // with the cache and shares nothing with a toolkit that uses fontconfig too.
    config_ = FcInitLoadConfigAndFonts();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
        library_ = library;
    }
    buffer_ = hb_buffer_create();
}

// Faces are dropped before the FreeType library they were opened with is shut down.
TFontCache::~TFontCache() {
    Clear();
    hb_buffer_destroy(buffer_);
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (config_) FcConfigDestroy(config_);
}

// Every TFont and face pointer returned earlier becomes invalid. files_ holds only weak
// references, so a mapped file goes away with its last face.
void TFontCache::Clear() {
    fonts_.clear();
    faces_.clear();
    files_.clear();
}

// Reads the file, index, weight, slant, embolden flag and shear from the match, with regular and
// roman as defaults when they are missing.
TFontFace* TFontCache::OpenFace(FcPattern* match, int pixelSize, TFontQuality quality, bool bold,
                                bool italic) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        return nullptr;
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcBool embolden = FcFalse;
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    // fontconfig's own synthetic styles mark a slanted roman with a shear matrix (and call
    // it oblique) and an emboldened regular with the embolden flag.
    FcMatrix* matrix = nullptr;
    bool sheared = FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch &&
                   matrix != nullptr && matrix->xy != 0;

    TFaceKey key;
    key.File = reinterpret_cast<const char*>(file);
    key.Index = index;
    key.PixelSize = pixelSize;
    key.Quality = quality;
    // A family without a bold or italic face of its own is made bold or slanted by hand,
    // as the Windows font mapper does.
    key.Embolden = bold && (embolden || weight < FC_WEIGHT_DEMIBOLD);
    // Slanting by hand happens when italic was asked for but the match is roman or is fontconfig's
    // sheared oblique.
    key.Oblique = italic && (slant == FC_SLANT_ROMAN || sheared);

    // A cached entry is returned even when it is a failed, null face.
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.get();
    // A file already mapped for another size or style is reused; an expired entry is mapped again.
    std::shared_ptr<TFontFile> mapped = files_[key.File].lock();
    if (!mapped) {
        mapped = TFontFile::Map(key.File);
        files_[key.File] = mapped;
    }
    auto face = TFontFace::Open(static_cast<FT_Library>(library_), key, std::move(mapped));
    TFontFace* result = face.get();
    // Storing the null result keeps a file that will not open from being tried again until Clear.
    faces_.emplace(key, std::move(face)); // a failure is remembered too
    return result;
}

TFontCache::TFont* TFontCache::Resolve(const TFontSpec& spec) {
    if (library_ == nullptr || config_ == nullptr) return nullptr;
    int pixelSize = FontPixelSize(spec.Size);
    bool bold = (spec.Style & fsBold) != 0;
    bool italic = (spec.Style & fsItalic) != 0;
    const char* language = CharsetLanguage(spec.Charset);

    // For example, Tahoma at 8 points and 96 dpi, bold, default quality and no language gives
    // "Tahoma", the separator, then "11/10". Point sizes that come to the same pixel size share an
    // entry.
    key_.assign(spec.Name);
    key_ += '\x1f';
    key_ += std::to_string(pixelSize);
    key_ += '/';
    key_ += char('0' + (bold ? 1 : 0) + (italic ? 2 : 0));
    key_ += char('0' + int(spec.Quality));
    if (language) key_ += language;
    auto it = fonts_.find(key_);
    if (it != fonts_.end()) return it->second.get();

    // This runs before the new entry is added, so pointers from earlier calls must not be kept
    // across a Resolve.
    if (fonts_.size() >= kMaxFonts || faces_.size() >= kMaxFaces) Clear();

    auto font = std::make_unique<TFont>();
    FcPattern* pattern = FcPatternCreate();
    // An empty name adds no family, leaving the choice to fontconfig's defaults.
    if (!spec.Name.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(spec.Name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    if (language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // Configuration substitution and then default substitution prepare the pattern before
    // matching. The prepared pattern is kept in the TFont for later fallback queries.
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    font->Pattern = pattern;

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    if (match) {
        font->Primary = OpenFace(match, pixelSize, spec.Quality, bold, italic);
        FcPatternDestroy(match);
    }
    if (font->Primary == nullptr) {
        // The best match could not be opened: take the first of fontconfig's list that opens.
        FcFontSet* set = FcFontSort(config_, pattern, FcTrue, nullptr, &result);
        for (int i = 0; set && i < set->nfont && font->Primary == nullptr; ++i) {
            FcPattern* candidate = FcFontRenderPrepare(config_, pattern, set->fonts[i]);
            if (candidate) {
                font->Primary = OpenFace(candidate, pixelSize, spec.Quality, bold, italic);
                FcPatternDestroy(candidate);
            }
        }
        if (set) FcFontSetDestroy(set);
    }
    // A request that opens no face is not cached, so each later Resolve of it repeats the whole
    // search.
    if (font->Primary == nullptr) return nullptr;
    TFont* resolved = font.get();
    fonts_[key_] = std::move(font);
    return resolved;
}

// Needs a non-null Primary, which every TFont from Resolve has. Code points the primary face lacks
// are looked up once and remembered, including a miss, which is stored as the primary face.
TFontFace* TFontCache::FaceFor(TFont& font, char32_t cp) {
    if (font.Primary->HasChar(cp)) return font.Primary;
    auto it = font.Fallback.find(cp);
    if (it != font.Fallback.end()) return it->second;
    if (font.Fallback.size() >= kMaxFallbacks) font.Fallback.clear();

    TFontFace* face = font.Primary;
    FcPattern* pattern = FcPatternDuplicate(font.Pattern);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, FcChar32(cp));
    // The request's character set is replaced by one holding only cp, so matching favours a face
    // that covers it.
    FcPatternDel(pattern, FC_CHARSET);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    if (match) {
        FcCharSet* has = nullptr;
        // The match is used only if its character set has cp and the opened face confirms it,
        // since fontconfig can return a best match that lacks the character.
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
            FcCharSetHasChar(has, FcChar32(cp))) {
            const TFaceKey& primary = font.Primary->Key();
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            // Bold and italic come from the request pattern, so a fallback is styled like the
            // request: weight demibold or above counts as bold, any non-roman slant as italic.
            FcPatternGetInteger(font.Pattern, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font.Pattern, FC_SLANT, 0, &slant);
            TFontFace* other = OpenFace(match, primary.PixelSize, primary.Quality,
                                        weight >= FC_WEIGHT_DEMIBOLD, slant != FC_SLANT_ROMAN);
            if (other && other->HasChar(cp)) face = other;
        }
        FcPatternDestroy(match);
    }
    font.Fallback.emplace(cp, face);
    return face;
}

} // namespace vantorel
