/*
 * Reads an icon or cursor directory: a six-byte header of reserved 0, type 1 or 2 and an image
 * count, then 16-byte entries whose bytes 8 to 15 give each image's size and offset. Each image is
 * decoded as PNG or as an icon bitmap, and any bad entry or too many pixels in total empties the
 * list.
 */
#include "graphics/IcoDecoder.h"

#include "graphics/BmpDecoder.h"
#include "graphics/PictureLimits.h"
#include "graphics/PngDecoder.h"

namespace vantorel {

namespace {

// Little-endian, as are all fields of the directory.
uint16_t U16(std::span<const uint8_t> d, size_t at) {
    return uint16_t(d[at] | d[at + 1] << 8);
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

} // namespace

bool IsIco(std::span<const uint8_t> data) {
    return data.size() >= 6 && U16(data, 0) == 0 && (U16(data, 2) == 1 || U16(data, 2) == 2) &&
           U16(data, 4) > 0;
}

bool DecodeIco(std::span<const uint8_t> data, TBitmap32Collection& images) {
    images.clear();
    if (!IsIco(data)) return false;
    size_t count = U16(data, 4);
    // Three images need at least 6 + 3 * 16 = 54 bytes.
    if (data.size() < 6 + count * 16) return false;
    int64_t pixels = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t entry = 6 + i * 16;
        size_t size = U32(data, entry + 8);
        size_t offset = U32(data, entry + 12);
        // Size is compared with the bytes after the offset, so offset plus size cannot overflow.
        if (offset > data.size() || size > data.size() - offset || size == 0) {
            images.clear();
            return false;
        }
        std::span<const uint8_t> image = data.subspan(offset, size);
        TBitmap32 surface;
        bool ok = IsPng(image) ? DecodePng(image, surface) : DecodeIconDib(image, surface);
        // Pixels add up over all images, so many small images share one budget.
        pixels += int64_t(surface.Width()) * surface.Height();
        if (!ok || pixels > kMaxAnimationPixels) {
            images.clear();
            return false;
        }
        images.push_back(std::move(surface));
    }
    return true;
}

} // namespace vantorel
