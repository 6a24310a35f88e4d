// libFuzzer target: JPEG decoding.
#include <cstddef>
#include <cstdint>

#include "graphics/JpegDecoder.h"

using namespace vantorel;

// Feeds each fuzz input to the JPEG decoder as one byte span and decodes it into a fresh 32-bit
// bitmap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap32 surface;
    DecodeJpeg(std::span<const uint8_t>(data, size), surface);
    return 0;
}
