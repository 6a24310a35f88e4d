// libFuzzer target: bitmap files, bare icon bitmaps and the content-sniffing reader.
#include <cstddef>
#include <cstdint>

#include "graphics/BmpDecoder.h"
#include "graphics/Picture.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    TBitmap32 surface;
    DecodeBmp(bytes, surface);
    // The same bytes after the 14-byte file header, as an icon's bitmap.
    if (size > 14) DecodeIconDib(bytes.subspan(14), surface);
    DecodeAnyPicture(bytes, surface);
    return 0;
}
