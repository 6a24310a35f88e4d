#pragma once
// A font request: face name, point size (at the display's DPI, 96 when unknown), style bits,
// character set and colour.
#include <string>

#include "graphics/Color32.h"

namespace vantorel {

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum TFontQuality { fqDefault = 0, fqNonAntialiased = 1, fqClearType = 2 };

struct TFontSpec {
    std::string Name = "Tahoma";
    int Size = 8;          // points
    unsigned Style = 0;    // TFontStyle bits
    int Charset = 1;       // DEFAULT_CHARSET
    TColor32 Color = clBlack32;
    TFontQuality Quality = fqDefault;
    bool operator==(const TFontSpec&) const = default;
};

}  // namespace vantorel
