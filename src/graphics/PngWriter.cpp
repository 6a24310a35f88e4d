#include "graphics/PngWriter.h"

#include <png.h>

#include <cstring>

#include "graphics/Bitmap32.h"

namespace vantorel {

bool SavePng(const TBitmap32& bitmap, const std::string& path) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(bitmap.Width());
    image.height = png_uint_32(bitmap.Height());
    // ARGB words in little-endian memory are the bytes B, G, R, A.
    image.format = PNG_FORMAT_BGRA;
    if (bitmap.Empty()) return false;
    int ok = png_image_write_to_file(&image, path.c_str(), 0, bitmap.Bits(),
                                     png_int_32(bitmap.Width() * 4), nullptr);
    png_image_free(&image);
    return ok != 0;
}

} // namespace vantorel
