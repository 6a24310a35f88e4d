// Placeholder until the FreeType text renderer lands: sizes from a fixed cell, nothing drawn.
#include "graphics/Bitmap32.h"

namespace vantorel {

int TBitmap32::TextWidth(const std::string& text) const { return int(text.size()) * Font.Size; }
int TBitmap32::TextHeight(const std::string&) const { return Font.Size * 2; }
TSize32 TBitmap32::TabbedTextExtent(const std::string& text, int) const {
    return {TextWidth(text), TextHeight(text)};
}
void TBitmap32::TabbedTextOut(int, int, const std::string&, int) {}

}  // namespace vantorel
