#pragma once
// A list of surfaces: the images of an icon, the frames of an animated GIF.
#include <vector>

#include "graphics/Bitmap32.h"

namespace vantorel {

using TBitmap32Collection = std::vector<TBitmap32>;

} // namespace vantorel
