#pragma once
// Text measuring and drawing in the manner of tabbed platform text output: one line, tabs
// expanding to the next multiple of the tab stop (8 average character widths when the stop is
// 0 or less), every piece between tabs shaped on its own. Control characters, carriage returns
// and line feeds included, take no room and draw nothing: callers split lines themselves.
#include <string_view>

#include "graphics/Bitmap32.h"
#include "graphics/Font.h"

namespace vantorel {

class TTextRenderer {
public:
    // Cell height of the font: ascent plus descent.
    static int Height(const TFontSpec& font);
    static int Width(const TFontSpec& font, std::string_view text);
    // {0, 0} for an empty text.
    static TSize32 TabbedExtent(const TFontSpec& font, std::string_view text, int tabStop);
    // Draws white coverage over the pixels' red, green and blue (alpha untouched), with
    // (x, y) the top-left of the line's cell and tab stops counted from tabOrigin; clipped to
    // the surface.
    static void TabbedTextOut(TBitmap32& surface, const TFontSpec& font, int x, int y,
                              std::string_view text, int tabStop, int tabOrigin);
};

} // namespace vantorel
