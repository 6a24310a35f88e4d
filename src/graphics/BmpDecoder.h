#pragma once
// Windows bitmaps: the file form and the bare device-independent bitmap that icons hold.
// Core, info, V4 and V5 headers; 1, 4 and 8 bits with a palette, RLE4 and RLE8, 16, 24 and
// 32 bits with or without bit fields. Bitmaps are opaque; icon bitmaps take their
// transparency from the alpha channel or the AND mask.
#include <cstdint>
#include <span>

#include "graphics/Bitmap32.h"

namespace vantorel {

bool IsBmp(std::span<const uint8_t> data);
// False for damaged, truncated or absurdly sized data; the surface is then left 0 x 0.
bool DecodeBmp(std::span<const uint8_t> data, TBitmap32& surface);
// `data` starts at the bitmap header; the height it gives counts the AND mask too.
bool DecodeIconDib(std::span<const uint8_t> data, TBitmap32& surface);

} // namespace vantorel
