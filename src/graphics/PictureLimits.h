#pragma once
// Bounds every picture decoder checks before it allocates: a header that claims more is a
// damaged or hostile file, not a picture a meter shows.
#include <cstddef>
#include <cstdint>

namespace vantorel {

constexpr int64_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 25;   // 128 MiB of ARGB
constexpr int64_t kMaxAnimationPixels = int64_t(1) << 25; // all frames or icon images together
constexpr size_t kMaxPictureBytes = size_t(128) << 20;    // a file or a download

constexpr bool PictureSizeAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

} // namespace vantorel
