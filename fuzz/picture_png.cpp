// libFuzzer target: PNG decoding through the loader's PNG path.
#include <cstddef>
#include <cstdint>

#include "graphics/Picture.h"
#include "graphics/PngDecoder.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    TBitmap32 surface;
    DecodePng(bytes, surface);
    DecodePicture(bytes, ".png", surface);
    return 0;
}
