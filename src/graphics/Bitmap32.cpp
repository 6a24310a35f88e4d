#include "graphics/Bitmap32.h"

#include <algorithm>

namespace vantorel {

void TBitmap32::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    bits_.assign(size_t(width) * size_t(height), 0);
}

void TBitmap32::Clear(TColor32 color) { std::fill(bits_.begin(), bits_.end(), color); }

}  // namespace vantorel
