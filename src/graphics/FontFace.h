#pragma once
// One font file at one pixel size and one rendering quality: the FreeType face, the HarfBuzz
// font that shapes with the same (hinted) advances, and the glyphs rasterised so far.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/Font.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace vantorel {

// Coverage of one glyph, 0..255 a pixel, placed relative to the pen on the baseline.
struct TGlyphImage {
    int Left = 0; // pen to first column
    int Top = 0;  // baseline up to first row
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Coverage; // Width * Height, row by row
};

struct TFaceKey {
    std::string File;
    int Index = 0;
    int PixelSize = 0;
    TFontQuality Quality = fqDefault;
    bool Embolden = false; // synthetic bold: the file has no bold of its own
    bool Oblique = false;  // synthetic italic
    bool operator==(const TFaceKey&) const = default;
};

struct TFaceKeyHash {
    size_t operator()(const TFaceKey& k) const;
};

// A font file mapped into memory once, however many faces (sizes, qualities) read it.
class TFontFile {
public:
    // Null when the file cannot be read.
    static std::shared_ptr<TFontFile> Map(const std::string& path);
    ~TFontFile();
    TFontFile(const TFontFile&) = delete;
    TFontFile& operator=(const TFontFile&) = delete;
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    TFontFile() = default;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class TFontFace {
public:
    // Null when the file cannot be opened as a scalable or bitmap font. With `file` (the
    // key's file, mapped) the face reads that mapping and keeps it alive.
    static std::unique_ptr<TFontFace> Open(FT_Library library, const TFaceKey& key,
                                           std::shared_ptr<TFontFile> file = nullptr);
    ~TFontFace();
    TFontFace(const TFontFace&) = delete;
    TFontFace& operator=(const TFontFace&) = delete;

    const TFaceKey& Key() const { return key_; }
    hb_font_t* HbFont() const { return hbFont_; }
    bool HasChar(char32_t cp) const;
    // Added to every advance (26.6) by synthetic bold.
    int32_t ExtraAdvance() const { return extraAdvance_; }

    // Cell metrics in pixels, in the manner of a Windows font: ascent and descent from the
    // OS/2 table's Windows values when present.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int AverageCharWidth() const { return avgCharWidth_; }
    int UnderlineOffset() const { return underlineOffset_; } // rows below the baseline
    int UnderlineThickness() const { return underlineThickness_; }
    int StrikeOutOffset() const { return strikeOutOffset_; } // rows above the baseline
    int StrikeOutThickness() const { return strikeOutThickness_; }

    // Rasterised once, then served from the cache; an unloadable glyph is empty.
    const TGlyphImage& Glyph(uint32_t glyphIndex);
    size_t CachedBytes() const { return cachedBytes_; }

private:
    TFontFace() = default;
    void Rasterise(uint32_t glyphIndex, TGlyphImage& image);

    TFaceKey key_;
    std::shared_ptr<TFontFile> file_; // outlives face_
    FT_Face face_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
    int32_t loadFlags_ = 0;
    int renderMode_ = 0;
    int32_t extraAdvance_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    int avgCharWidth_ = 0;
    int underlineOffset_ = 0;
    int underlineThickness_ = 1;
    int strikeOutOffset_ = 0;
    int strikeOutThickness_ = 1;
    std::unordered_map<uint32_t, TGlyphImage> glyphs_;
    size_t cachedBytes_ = 0;
};

} // namespace vantorel
