#pragma once
// JPEG through libjpeg: opaque ARGB. A truncated or corrupt stream fails rather than showing
// libjpeg's grey fill.
#include <cstdint>
#include <span>

#include "graphics/Bitmap32.h"

namespace vantorel {

bool IsJpeg(std::span<const uint8_t> data);
// False for damaged, truncated or absurdly sized data; the surface is then left 0 x 0.
bool DecodeJpeg(std::span<const uint8_t> data, TBitmap32& surface);

} // namespace vantorel
