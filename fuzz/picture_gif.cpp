// libFuzzer target: GIF first frame, every frame with disposal, and frame counting.
#include <cstddef>
#include <cstdint>

#include "graphics/GifDecoder.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    TBitmap32 surface;
    DecodeGif(bytes, surface);
    TBitmap32Collection frames;
    DecodeGifFrames(bytes, frames);
    CountGifFrames(bytes, 1000);
    return 0;
}
