// libFuzzer target: icon files (bitmap and PNG images).
#include <cstddef>
#include <cstdint>

#include "graphics/IcoDecoder.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap32Collection images;
    DecodeIco(std::span<const uint8_t>(data, size), images);
    return 0;
}
