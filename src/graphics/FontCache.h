#pragma once
// Process-wide cache of fonts: a font request resolved once through fontconfig to a face (a
// missing face name such as "Tahoma" gets fontconfig's substitute), faces opened once per
// file, size and quality, glyphs rasterised once per face. One lock guards it all; callers
// hold Mutex() while they use anything it hands out.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/Font.h"
#include "graphics/FontFace.h"

typedef struct _FcPattern FcPattern;
typedef struct _FcConfig FcConfig;
typedef struct hb_buffer_t hb_buffer_t;

namespace vantorel {

// One glyph of a shaped piece of text.
struct TShapedGlyph {
    TFontFace* Face;
    uint32_t Glyph;
    int64_t X; // 26.6 from the piece's start
    int32_t Y; // 26.6 up from the baseline
};

// A tab-free piece of text shaped in one font: its glyphs and its advance (26.6).
struct TShapedPiece {
    std::vector<TShapedGlyph> Glyphs;
    int64_t Advance = 0;
};

// Hash and equality that find a std::string key by a string_view, without a copy.
struct TTextKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

class TFontCache {
public:
    // A font request resolved: the face chosen for it and, per character that face lacks,
    // the face fontconfig picks for that character.
    struct TFont {
        TFont() = default;
        ~TFont();
        TFont(const TFont&) = delete;
        TFont& operator=(const TFont&) = delete;
        TFontFace* Primary = nullptr;
        FcPattern* Pattern = nullptr; // the request after fontconfig's substitutions
        std::unordered_map<char32_t, TFontFace*> Fallback;
        // Pieces shaped in this font, so a text drawn again every refresh is not shaped
        // again; bounded (TTextRenderer empties it when full), gone with the font.
        std::unordered_map<std::string, TShapedPiece, TTextKeyHash, std::equal_to<>> Shaped;
        size_t ShapedBytes = 0;
    };

    static TFontCache& Instance();
    ~TFontCache();
    std::mutex& Mutex() { return mutex_; }

    // Callers hold Mutex(). Null only when the system has no usable font at all. What it
    // returns stays valid until the next Resolve.
    TFont* Resolve(const TFontSpec& spec);
    // The face that draws cp: the primary one when it has the character, else a fallback.
    TFontFace* FaceFor(TFont& font, char32_t cp);
    hb_buffer_t* Buffer() { return buffer_; }
    // Drops every font, face and glyph.
    void Clear();

private:
    TFontCache();
    TFontFace* OpenFace(FcPattern* match, int pixelSize, TFontQuality quality, bool bold,
                        bool italic);

    std::mutex mutex_;
    FcConfig* config_ = nullptr;
    void* library_ = nullptr; // FT_Library
    hb_buffer_t* buffer_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<TFont>> fonts_;
    std::unordered_map<TFaceKey, std::unique_ptr<TFontFace>, TFaceKeyHash> faces_;
    // Each font file mapped once for all its faces; a mapping goes with its last face.
    std::unordered_map<std::string, std::weak_ptr<TFontFile>> files_;
    std::string key_; // scratch for Resolve
};

} // namespace vantorel
