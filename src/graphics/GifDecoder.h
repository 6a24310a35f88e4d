#pragma once
// GIF through giflib's record-level reader, so every size is checked before anything is
// allocated. Pixels a frame draws are opaque, everything else transparent.
#include <cstdint>
#include <span>

#include "graphics/Bitmap32.h"
#include "graphics/Bitmap32Collection.h"

namespace vantorel {

bool IsGif(std::span<const uint8_t> data);
// The first frame on a surface of the GIF's size. False for damaged data (the surface is then
// left 0 x 0); what follows the first frame is not read.
bool DecodeGif(std::span<const uint8_t> data, TBitmap32& surface);
// Every frame as a full picture: each one starts from what the previous frame's disposal
// leaves (kept, its area cleared, or the picture before it) and draws itself over that.
// False, with the list empty, for damaged data or more frames than memory bounds allow.
bool DecodeGifFrames(std::span<const uint8_t> data, TBitmap32Collection& frames);
// Frames counted without decoding them, stopping at `stopAt`; -1 when the data are not a
// readable GIF.
int CountGifFrames(std::span<const uint8_t> data, int stopAt);

} // namespace vantorel
