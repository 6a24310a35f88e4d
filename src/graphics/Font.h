#pragma once
// A font request: face name, point size (at the display's DPI, 96 when unknown), style bits,
// character set and colour.
#include <string>

#include "graphics/Color32.h"

namespace vantorel {

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
// fqClearType renders LCD-filtered subpixels and keeps the blue one as the coverage of all
// three channels: what reading a ClearType rendering's blue channel gives, without fringes.
enum TFontQuality { fqDefault = 0, fqNonAntialiased = 1, fqClearType = 2 };

struct TFontSpec {
    std::string Name = "Tahoma";
    int Size = 8;       // points
    unsigned Style = 0; // TFontStyle bits
    int Charset = 1;    // DEFAULT_CHARSET
    TColor32 Color = clBlack32;
    TFontQuality Quality = fqDefault;
    bool operator==(const TFontSpec&) const = default;
};

// The display's vertical dots per inch that point sizes are scaled with (96 until set). A
// value of 0 or less means unknown (96); others are kept within the bounds below.
inline constexpr int kMinDisplayDpi = 48;
inline constexpr int kMaxDisplayDpi = 480;
int DisplayDpi();
void SetDisplayDpi(int dpi);
// Em height in pixels of a font: points * DPI / 72, rounded, kept within 1..1024.
int FontPixelSize(int points);

} // namespace vantorel
