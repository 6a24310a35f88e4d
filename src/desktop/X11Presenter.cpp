/*
 * Sends a client frame to an X window through xcb, either the rectangles TFrameDiff reports as
 * changed (Present) or an exposed area (Repaint). The constructor checks whether the server's
 * image byte order differs from the host's and creates a graphics context without exposure events.
 * When shared memory is allowed and no byte swap is needed, it also attaches a SysV segment. Send
 * clips each rectangle to X coordinates and routes it to SendShared while the segment is attached,
 * else to SendPlain; Finish then flushes the connection. SendShared fills the two halves of the
 * segment in turn, using one GetInputFocus reply per filled half as the sign that the server has
 * read it.
 */
#include "desktop/X11Presenter.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "graphics/Blend.h"

namespace vantorel {

namespace {

// Fixed size of a core PutImage request ahead of its pixel data; added to RequestBytes and kept
// free under the server's request limit.
constexpr size_t kPutImageHeader = 24;
// Wire size of a ShmPutImage request, which carries no pixels, so only this is added to
// RequestBytes on the shared path.
constexpr size_t kShmPutImageSize = 40;
// Pixel bytes per plain request at most; for example a 1000-pixel-wide rectangle gives 262144 /
// 4000 = 65 rows per band.
constexpr size_t kPlainBandBytes = size_t(256) << 10;
// Largest value of a signed 16-bit X coordinate; rectangles are clipped to it before the int16_t
// and uint16_t casts.
constexpr int kMaxCoordinate = 32767;

}  // namespace

X11Presenter::X11Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth,
                           bool allowSharedMemory)
    : connection_(connection), window_(window), depth_(depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const bool serverLsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Pixels are written as host-order 32-bit words, so a server expecting the other byte order
    // needs every word swapped.
    swapBytes_ = serverLsb != (std::endian::native == std::endian::little);
    gc_ = xcb_generate_id(connection_);
    const uint32_t noExposures = 0;
    // GraphicsExposures off, so image requests into the window raise no GraphicsExpose or NoExpose
    // events.
    xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The segment holds host-order words; a server of the other order gets swapped copies.
    if (allowSharedMemory && !swapBytes_) AttachSegment();
}

X11Presenter::~X11Presenter() {
    // Waits for any outstanding read of either half before the server is told to detach the
    // segment.
    if (segment_ != 0) {
        WaitForServer(0);
        WaitForServer(1);
        xcb_shm_detach(connection_, segment_);
    }
    // staging_ is set only when the server attach succeeded, so this shmdt pairs with that shmat.
    if (staging_ != nullptr) shmdt(staging_);
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

bool X11Presenter::AttachSegment() {
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr);
    if (version == nullptr) return false;
    // The reply only shows that the server has MIT-SHM; its contents are not used.
    free(version);
    // Mode 0600 limits the segment to this user; the server attaches it by id.
    const int id = shmget(IPC_PRIVATE, kSegmentBytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1, not as null.
    if (address != reinterpret_cast<void*>(-1)) {
        const uint32_t segment = xcb_generate_id(connection_);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment, uint32_t(id), 1));
        if (error == nullptr) {
            segment_ = segment;
            staging_ = static_cast<uint32_t*>(address);
        } else {
            // A server on another machine cannot reach the segment.
            free(error);
            shmdt(address);
        }
    }
    // Gone with the last detach, even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    return segment_ != 0;
}

void X11Presenter::WaitForServer(int half) {
    if (!readPending_[half]) return;
    // Blocks until the reply arrives and throws it away. The server handles requests in order, so
    // the reply means every image request before it has been read.
    free(xcb_get_input_focus_reply(connection_, readCookie_[half], nullptr));
    readPending_[half] = false;
}

void X11Presenter::Present(const uint32_t* pixels, int width, int height,
                           const std::vector<uint64_t>* damage) {
    // Counted even when nothing is sent, so Presents minus FramesSent is the number of unchanged
    // frames.
    ++stats_.Presents;
    lastRects_.clear();
    if (width <= 0 || height <= 0 || pixels == nullptr) return;
    const std::vector<TPixelRect>& changed =
        damage ? diff_.Compare(pixels, width, height, damage->data(), damage->size())
               : diff_.Compare(pixels, width, height);
    if (changed.empty()) return;
    // Copied so that LastRects keeps the rectangles sent, independent of later diff_ calls.
    lastRects_.assign(changed.begin(), changed.end());
    ++stats_.FramesSent;
    for (const TPixelRect& r : lastRects_) Send(pixels, width, r);
    Finish();
}

void X11Presenter::Repaint(const uint32_t* pixels, int width, int height,
                           const TPixelRect& area) {
    lastRects_.clear();
    if (width <= 0 || height <= 0 || pixels == nullptr) return;
    // A frame whose size differs from the one diff_ holds is handed to Present, which compares the
    // whole frame.
    if (width != diff_.Width() || height != diff_.Height()) {
        Present(pixels, width, height);
        return;
    }
    // Clips the exposed area to the frame; for example (-10,5,900,300) on an 800x600 frame becomes
    // (0,5,800,300).
    const TPixelRect r{std::max(area.Left, 0), std::max(area.Top, 0),
                       std::min(area.Right, width), std::min(area.Bottom, height)};
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // Refreshes diff_ for the resent area, so the next Present compares against what is now on
    // screen.
    diff_.Record(pixels, width, height, r);
    lastRects_.push_back(r);
    Send(pixels, width, r);
    Finish();
}

void X11Presenter::Finish() {
    // xcb only queues requests; without the flush, a frame could wait in the output buffer.
    xcb_flush(connection_);
}

void X11Presenter::Send(const uint32_t* pixels, int width, const TPixelRect& area) {
    // Window coordinates end at 32767; a frame larger than that shows its top-left part.
    const TPixelRect r{area.Left, area.Top, std::min(area.Right, kMaxCoordinate),
                       std::min(area.Bottom, kMaxCoordinate)};
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // Counted after clipping, at 4 bytes a pixel, whichever path sends it.
    stats_.PixelBytes += uint64_t(r.Area()) * 4;
    // One row must fit in a half of the segment, which is 32768 pixels.
    if (segment_ != 0 && size_t(r.Width()) * 4 <= kSegmentBytes / 2)
        SendShared(pixels, width, r);
    else SendPlain(pixels, width, r);
}

void X11Presenter::SendShared(const uint32_t* pixels, int width, const TPixelRect& r) {
    // Pixels in one half: 262144 / 4 / 2 = 32768.
    const size_t capacity = kSegmentBytes / 4 / 2;
    const size_t rowPixels = size_t(r.Width());
    for (int top = r.Top; top < r.Bottom;) {
        // Rows are not split across halves. When the rest of this half cannot take one more row,
        // the half is closed and the other one begun.
        if (capacity - halfUsed_ < rowPixels) {
            // This half is full: answered once the server has read it.
            readCookie_[half_] = xcb_get_input_focus(connection_);
            readPending_[half_] = true;
            half_ = 1 - half_;
            halfUsed_ = 0;
        }
        // The half about to be written may still be read from its previous round; this blocks only
        // if its reply has not been taken yet.
        WaitForServer(half_);
        // Rows that fit in what is left of the half; for example 32768 free pixels and a
        // 1000-pixel-wide rectangle give 32 rows.
        const int rows = std::min(int((capacity - halfUsed_) / rowPixels), r.Bottom - top);
        // Offset in pixels from the start of the segment; the request takes bytes, hence offset *
        // 4.
        const size_t offset = size_t(half_) * capacity + halfUsed_;
        uint32_t* dst = staging_ + offset;
        for (int y = 0; y < rows; ++y)
            memcpy(dst + size_t(y) * rowPixels,
                   pixels + size_t(top + y) * size_t(width) + size_t(r.Left), rowPixels * 4);
        // Only what travels is premultiplied: the client keeps no premultiplied frame.
        PremultiplyLine(dst, size_t(rows) * rowPixels);
        xcb_shm_put_image(connection_, window_, gc_, uint16_t(r.Width()), uint16_t(rows), 0, 0,
                          uint16_t(r.Width()), uint16_t(rows), int16_t(r.Left), int16_t(top),
                          depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, uint32_t(offset * 4));
        // This space stays used until the half is swapped, because the server reads it later.
        halfUsed_ += size_t(rows) * rowPixels;
        ++stats_.Requests;
        stats_.RequestBytes += kShmPutImageSize;
        top += rows;
    }
}

void X11Presenter::SendPlain(const uint32_t* pixels, int width, const TPixelRect& r) {
    // Requests are bounded by the server's maximum length; bands of rows keep the copy small.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(connection_)) * 4;
    // Keeps the PutImage header and 8 more bytes under the server's maximum request length.
    const size_t bandBytes = std::min(kPlainBandBytes, maxBytes - kPutImageHeader - 8);
    const size_t rowBytes = size_t(r.Width()) * 4;
    // At least one row per band, even when a single row is larger than bandBytes.
    const int bandRows = int(std::max<size_t>(1, bandBytes / rowBytes));
    for (int top = r.Top; top < r.Bottom; top += bandRows) {
        const int rows = std::min(bandRows, r.Bottom - top);
        scratch_.resize(size_t(rows) * size_t(r.Width()));
        for (int y = 0; y < rows; ++y) {
            const uint32_t* src = pixels + size_t(top + y) * size_t(width) + size_t(r.Left);
            uint32_t* dst = scratch_.data() + size_t(y) * size_t(r.Width());
            memcpy(dst, src, rowBytes);
        }
        PremultiplyLine(scratch_.data(), scratch_.size());
        // Swapped after premultiplying, so PremultiplyLine still sees host-order 0xAARRGGBB words.
        if (swapBytes_)
            for (uint32_t& p : scratch_) p = __builtin_bswap32(p);
        const uint32_t* data = scratch_.data();
        // The band is sized to stay under the request limit, so this fits in 32 bits.
        const uint32_t bytes = uint32_t(rowBytes * size_t(rows));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(r.Width()),
                      uint16_t(rows), int16_t(r.Left), int16_t(top), 0, depth_, bytes,
                      reinterpret_cast<const uint8_t*>(data));
        ++stats_.Requests;
        stats_.RequestBytes += kPutImageHeader + bytes;
    }
}

}  // namespace vantorel
