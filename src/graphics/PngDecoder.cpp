/*
 * Decodes PNG bytes held in memory into a TBitmap32 with libpng. DecodePng creates the read and
 * info structs, and Decode sets the setjmp target that OnError jumps back to. Decode feeds the
 * span through ReadData, checks the header sizes, requests transforms to 8-bit BGRA with an opaque
 * filler, and reads rows straight into the surface's scan lines. The structs are destroyed
 * afterwards whether decoding finished or jumped out.
 */
#include "graphics/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/PictureLimits.h"

namespace vantorel {

namespace {

// Shared by DecodePng, Decode and the read callback: the input span with its read position, the
// libpng handles, and row pointers into the target surface.
struct TPngState {
    std::span<const uint8_t> data;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    TBitmap32* surface = nullptr;
};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<TPngState*>(png_get_io_ptr(png));
    // A request past the end goes to png_error, which reaches OnError and jumps back to Decode
    // instead of reading beyond the span.
    if (length > state->data.size() - state->pos) png_error(png, "truncated");
    memcpy(out, state->data.data() + state->pos, length);
    state->pos += length;
}

// libpng requires that an error handler not return; the jump makes Decode's setjmp return nonzero,
// so Decode returns false.
[[noreturn]] void OnError(png_structp png, png_const_charp) {
    longjmp(png_jmpbuf(png), 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Everything libpng may jump out of lives here, with no object that needs destroying
// created after the setjmp.
bool Decode(TPngState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, ReadData);
    // libpng itself rejects sides above 16384 while reading the header.
    png_set_user_limits(s.png, png_uint_32(kMaxPictureSide), png_uint_32(kMaxPictureSide));
    png_set_chunk_cache_max(s.png, 1000);
    // Limits libpng's own allocation for any single chunk to 8 MiB and the number of ancillary
    // chunks it caches.
    png_set_chunk_malloc_max(s.png, 8u << 20);
    png_read_info(s.png, s.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr,
                 nullptr);
    if (!PictureSizeAcceptable(width, height)) return false;
    // Deflate packs at most about 1032 bytes into one: a header that claims far more pixels
    // than the file can hold is refused before the pixels are allocated.
    uint64_t rawBytes =
        uint64_t(height) *
        ((uint64_t(width) * png_get_channels(s.png, s.info) * bitDepth + 7) / 8 + 1);
    // Example: an 8-bit RGBA picture of 100 x 100 needs 100 x (400 + 1) = 40100 raw bytes, so a
    // file shorter than 38 bytes is refused.
    if (rawBytes / 1032 > s.data.size()) return false;

    png_set_expand(s.png);
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
    png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    // After the transforms every pixel must be four bytes, so each libpng row fills exactly one
    // scan line.
    if (png_get_rowbytes(s.png, s.info) != size_t(width) * 4) return false;

    s.surface->SetSize(int(width), int(height));
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        s.rows[y] = reinterpret_cast<png_bytep>(s.surface->ScanLine(int(y)));
    // With interlace handling on, png_read_image runs every pass over the same row pointers.
    png_read_image(s.png, s.rows.data());
    png_read_end(s.png, nullptr);
    return true;
}

} // namespace

bool IsPng(std::span<const uint8_t> data) {
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool DecodePng(std::span<const uint8_t> data, TBitmap32& surface) {
    bool ok = false;
    if (IsPng(data)) {
        TPngState state;
        state.data = data;
        state.pos = 0;
        state.surface = &surface;
        state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (state.png) state.info = png_create_info_struct(state.png);
        if (state.info) ok = Decode(state);
        png_destroy_read_struct(&state.png, &state.info, nullptr);
    }
    // ok also stays false for input that is not PNG or when struct creation fails.
    if (!ok) surface.SetSize(0, 0);
    return ok;
}

} // namespace vantorel
