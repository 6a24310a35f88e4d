// The surface's text methods, through the FreeType text renderer.
#include "graphics/Bitmap32.h"
#include "graphics/TextRenderer.h"

namespace vantorel {

int TBitmap32::TextWidth(const std::string& text) const {
    return TTextRenderer::Width(Font, text);
}

// The cell height of the font, whatever the text, as the platform's text extent gives it.
int TBitmap32::TextHeight(const std::string&) const {
    return TTextRenderer::Height(Font);
}

TSize32 TBitmap32::TabbedTextExtent(const std::string& text, int tabStop) const {
    return TTextRenderer::TabbedExtent(Font, text, tabStop);
}

void TBitmap32::TabbedTextOut(int x, int y, const std::string& text, int tabStop) {
    TTextRenderer::TabbedTextOut(*this, Font, x, y, text, tabStop, x);
}

void TBitmap32::TabbedTextOut(int x, int y, const std::string& text, int tabStop, int tabOrigin) {
    TTextRenderer::TabbedTextOut(*this, Font, x, y, text, tabStop, tabOrigin);
}

} // namespace vantorel
