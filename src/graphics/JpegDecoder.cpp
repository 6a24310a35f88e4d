/*
 * Decodes JPEG through libjpeg with its error exit redirected to a longjmp back into Decode, so
 * DecodeJpeg destroys the decompressor on every path. Warnings that mark damaged data, and more
 * scans than kMaxScans, jump out the same way. Output goes as BGRA straight into the surface rows,
 * or as CMYK through a scratch row converted to RGB.
 */
#include "graphics/JpegDecoder.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages exist.
#include <jerror.h>

#include <csetjmp>
#include <vector>

#include "graphics/PictureLimits.h"

namespace vantorel {

namespace {

// Progressive files may hold any number of scans; each costs a pass over the image.
constexpr int kMaxScans = 1000;

// All libjpeg structs and the jump buffer live in one object that every callback reaches through
// client_data.
struct TJpegState {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    std::vector<uint8_t> row;
    TBitmap32* surface = nullptr;
};

TJpegState& StateOf(j_common_ptr cinfo) {
    return *static_cast<TJpegState*>(cinfo->client_data);
}

// libjpeg's error exit must not return, so it jumps back to the setjmp in Decode.
[[noreturn]] void OnError(j_common_ptr cinfo) {
    longjmp(StateOf(cinfo).jump, 1);
}

// Warnings that mean the picture data are damaged or missing end the decode at once.
void OnMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; trace messages at 0 and above are ignored.
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        longjmp(StateOf(cinfo).jump, 1);
    default:
        break;
    }
}

// libjpeg calls this as it works; input_scan_number counts the scans read so far.
void OnProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) longjmp(StateOf(cinfo).jump, 1);
}

bool Decode(TJpegState& s, std::span<const uint8_t> data) {
    // A callback's longjmp lands here with a non-zero value; the caller then destroys the
    // decompressor, which frees what libjpeg allocated.
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.cinfo.client_data = &s; // creating the struct cleared it
    // Caps libjpeg's working memory at 512 MiB.
    s.cinfo.mem->max_memory_to_use = 512L << 20;
    s.cinfo.progress = &s.progress;
    jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Checked once from the header before decoding starts and again on the output size once
    // decompression begins.
    if (!PictureSizeAcceptable(s.cinfo.image_width, s.cinfo.image_height)) return false;
    bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
    s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&s.cinfo);
    int width = int(s.cinfo.output_width);
    int height = int(s.cinfo.output_height);
    // Four components are required because each row is written as 32-bit pixels.
    if (!PictureSizeAcceptable(width, height) || s.cinfo.output_components != 4) return false;
    s.surface->SetSize(width, height);
    if (cmyk) s.row.resize(size_t(width) * 4);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        int y = int(s.cinfo.output_scanline);
        JSAMPROW target = cmyk ? s.row.data() : reinterpret_cast<JSAMPROW>(s.surface->ScanLine(y));
        if (jpeg_read_scanlines(&s.cinfo, &target, 1) != 1) return false;
        if (cmyk) {
            // Adobe writes CMYK inverted; others store plain ink amounts.
            bool inverted = s.cinfo.saw_Adobe_marker;
            TColor32* out = s.surface->ScanLine(y);
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &s.row[size_t(x) * 4];
                int c = p[0], m = p[1], yl = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, yl = 255 - yl, k = 255 - k;
                // Plain CMYK with c = 0 and k = 0 becomes 255 and 255 after inversion, giving red
                // 255 * 255 / 255 = 255.
                out[x] = Color32(c * k / 255, m * k / 255, yl * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

} // namespace

bool IsJpeg(std::span<const uint8_t> data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(std::span<const uint8_t> data, TBitmap32& surface) {
    bool ok = false;
    if (!data.empty()) {
        // Value-initialised, then the error manager and callbacks are set before Decode so an
        // error while creating the decompressor already reaches OnError.
        TJpegState state{};
        state.surface = &surface;
        state.cinfo.client_data = &state;
        state.cinfo.err = jpeg_std_error(&state.err);
        state.err.error_exit = OnError;
        state.err.emit_message = OnMessage;
        state.progress.progress_monitor = OnProgress;
        ok = Decode(state, data);
        jpeg_destroy_decompress(&state.cinfo);
    }
    if (!ok) surface.SetSize(0, 0);
    return ok;
}

} // namespace vantorel
