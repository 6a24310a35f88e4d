#include "desktop/X11Presenter.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

constexpr size_t kPutImageHeader = 24;
constexpr size_t kShmPutImageSize = 40;

}  // namespace

X11Presenter::X11Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth,
                           bool allowSharedMemory)
    : connection_(connection), window_(window), depth_(depth), allowShm_(allowSharedMemory) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const bool serverLsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    swapBytes_ = serverLsb != (std::endian::native == std::endian::little);
    // The segment holds host-order words; a server of the other order gets swapped copies.
    if (swapBytes_) allowShm_ = false;
    gc_ = xcb_generate_id(connection_);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    if (allowShm_) {
        xcb_shm_query_version_reply_t* version =
            xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr);
        allowShm_ = version != nullptr;
        free(version);
    }
}

X11Presenter::~X11Presenter() {
    Release();
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

void X11Presenter::Release() {
    if (shmSegment_ != 0) {
        WaitForServer();
        xcb_shm_detach(connection_, shmSegment_);
        shmSegment_ = 0;
    }
    if (shmAddress_ != nullptr) {
        shmdt(shmAddress_);
        shmAddress_ = nullptr;
    }
    privateShown_ = {};
    shown_ = nullptr;
    width_ = height_ = 0;
}

void X11Presenter::Allocate(int width, int height) {
    Release();
    width_ = width;
    height_ = height;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (allowShm_) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id >= 0) {
            void* address = shmat(id, nullptr, 0);
            if (address != reinterpret_cast<void*>(-1)) {
                const uint32_t segment = xcb_generate_id(connection_);
                xcb_generic_error_t* error = xcb_request_check(
                    connection_, xcb_shm_attach_checked(connection_, segment, uint32_t(id), 1));
                if (error == nullptr) {
                    shmSegment_ = segment;
                    shmAddress_ = address;
                } else {
                    // A server on another machine cannot reach the segment.
                    free(error);
                    shmdt(address);
                    allowShm_ = false;
                }
            }
            // Gone with the last detach, even if this process dies.
            shmctl(id, IPC_RMID, nullptr);
        } else {
            allowShm_ = false;
        }
    }
    if (shmAddress_ != nullptr) {
        shown_ = static_cast<uint32_t*>(shmAddress_);
    } else {
        privateShown_.assign(size_t(width) * size_t(height), 0);
        shown_ = privateShown_.data();
    }
}

void X11Presenter::WaitForServer() {
    if (!readPending_) return;
    free(xcb_get_input_focus_reply(connection_, readCookie_, nullptr));
    readPending_ = false;
}

void X11Presenter::Present(const uint32_t* pixels, int width, int height) {
    ++stats_.Presents;
    lastRects_.clear();
    if (width <= 0 || height <= 0 || pixels == nullptr) return;
    if (width != width_ || height != height_ || shown_ == nullptr) {
        Allocate(width, height);
        memcpy(shown_, pixels, size_t(width) * size_t(height) * 4);
        lastRects_.push_back({0, 0, width, height});
    } else {
        const std::vector<TPixelRect>& changed = diff_.Compare(pixels, shown_, width, height, width);
        if (changed.empty()) return;
        WaitForServer();
        for (const TPixelRect& r : changed) {
            for (int y = r.Top; y < r.Bottom; ++y) {
                const size_t at = size_t(y) * size_t(width) + size_t(r.Left);
                memcpy(shown_ + at, pixels + at, size_t(r.Width()) * 4);
            }
        }
        lastRects_.assign(changed.begin(), changed.end());
    }
    ++stats_.FramesSent;
    for (const TPixelRect& r : lastRects_) Send(r);
    if (shmSegment_ != 0) {
        // Answered once the server has taken the pixels; the segment is not touched before.
        readCookie_ = xcb_get_input_focus(connection_);
        readPending_ = true;
    }
    xcb_flush(connection_);
}

void X11Presenter::Repaint(const TPixelRect& area) {
    if (shown_ == nullptr) return;
    const TPixelRect r{std::max(area.Left, 0), std::max(area.Top, 0),
                       std::min(area.Right, width_), std::min(area.Bottom, height_)};
    if (r.Width() <= 0 || r.Height() <= 0) return;
    Send(r);
    xcb_flush(connection_);
}

void X11Presenter::Send(const TPixelRect& r) {
    stats_.PixelBytes += uint64_t(r.Area()) * 4;
    if (shmSegment_ != 0) {
        xcb_shm_put_image(connection_, window_, gc_, uint16_t(width_), uint16_t(height_),
                          uint16_t(r.Left), uint16_t(r.Top), uint16_t(r.Width()),
                          uint16_t(r.Height()), int16_t(r.Left), int16_t(r.Top), depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSegment_, 0);
        ++stats_.Requests;
        stats_.RequestBytes += kShmPutImageSize;
        return;
    }
    // Plain requests are bounded by the server's maximum length: split into bands of rows.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(connection_)) * 4;
    const size_t rowBytes = size_t(r.Width()) * 4;
    const int bandRows = int(std::max<size_t>(1, (maxBytes - kPutImageHeader - 8) / rowBytes));
    const bool contiguous = r.Left == 0 && r.Width() == width_ && !swapBytes_;
    for (int top = r.Top; top < r.Bottom; top += bandRows) {
        const int rows = std::min(bandRows, r.Bottom - top);
        const uint32_t* data = shown_ + size_t(top) * size_t(width_);
        if (!contiguous) {
            scratch_.resize(size_t(rows) * size_t(r.Width()));
            for (int y = 0; y < rows; ++y) {
                const uint32_t* src = shown_ + size_t(top + y) * size_t(width_) + size_t(r.Left);
                uint32_t* dst = scratch_.data() + size_t(y) * size_t(r.Width());
                if (swapBytes_)
                    for (int x = 0; x < r.Width(); ++x) dst[x] = __builtin_bswap32(src[x]);
                else
                    memcpy(dst, src, rowBytes);
            }
            data = scratch_.data();
        }
        const uint32_t bytes = uint32_t(rowBytes * size_t(rows));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(r.Width()),
                      uint16_t(rows), int16_t(r.Left), int16_t(top), 0, depth_, bytes,
                      reinterpret_cast<const uint8_t*>(data));
        ++stats_.Requests;
        stats_.RequestBytes += kPutImageHeader + bytes;
    }
}

}  // namespace vantorel
