#pragma once
// PNG through libpng: every colour type and bit depth becomes straight-alpha ARGB (palette,
// grey and transparency keys expanded, 16-bit scaled to 8, pictures without alpha opaque).
#include <cstdint>
#include <span>

#include "graphics/Bitmap32.h"

namespace vantorel {

bool IsPng(std::span<const uint8_t> data);
// False for damaged, truncated or absurdly sized data; the surface is then left 0 x 0.
bool DecodePng(std::span<const uint8_t> data, TBitmap32& surface);

} // namespace vantorel
