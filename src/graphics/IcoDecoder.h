#pragma once
// Icon (and cursor) files: a directory of images, each a PNG or a bitmap with its mask.
#include <cstdint>
#include <span>

#include "graphics/Bitmap32.h"
#include "graphics/Bitmap32Collection.h"

namespace vantorel {

bool IsIco(std::span<const uint8_t> data);
// Every image in directory order. False, with the list empty, when the directory or any
// image is damaged or the file holds none.
bool DecodeIco(std::span<const uint8_t> data, TBitmap32Collection& images);

} // namespace vantorel
