#pragma once
// Puts the premultiplied frame into an X window without a toolkit in between, and only the
// rectangles that changed since the last frame shown. The last frame lives in a shared-memory
// segment the X server reads from where it offers one, so the pixels cross no socket and this
// process holds no second copy; otherwise they go in ordinary image requests.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "client/FrameDiff.h"

namespace vantorel {

class X11Presenter {
public:
    struct TStats {
        uint64_t Presents = 0;      // frames handed in
        uint64_t FramesSent = 0;    // frames of which something went to the server
        uint64_t Requests = 0;      // image requests sent
        uint64_t RequestBytes = 0;  // bytes of those requests on the connection
        uint64_t PixelBytes = 0;    // pixel bytes the server had to take in
    };

    // `window` is a drawable of `depth` 24 or 32 (both 32 bits a pixel). `allowSharedMemory`
    // false forces plain image requests.
    X11Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth,
                 bool allowSharedMemory = true);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Shows `pixels` (0xAARRGGBB premultiplied, rows `width` apart); sends only what differs
    // from the frame shown last, and nothing at all when nothing does.
    void Present(const uint32_t* pixels, int width, int height);
    // Sends the last frame again where the server lost it (exposure); clipped to the frame.
    void Repaint(const TPixelRect& area);

    xcb_window_t Window() const { return window_; }
    bool UsesSharedMemory() const { return shmSegment_ != 0; }
    const TStats& Stats() const { return stats_; }
    // The rectangles sent by the last Present (empty when it sent nothing).
    const std::vector<TPixelRect>& LastRects() const { return lastRects_; }

private:
    void Allocate(int width, int height);
    void Release();
    void Send(const TPixelRect& r);
    void WaitForServer();

    xcb_connection_t* connection_;
    xcb_window_t window_;
    uint8_t depth_;
    bool allowShm_;
    bool swapBytes_ = false;
    xcb_gcontext_t gc_ = 0;
    int width_ = 0, height_ = 0;
    uint32_t* shown_ = nullptr;           // the frame shown last, width_ × height_
    std::vector<uint32_t> privateShown_;  // its storage without shared memory
    void* shmAddress_ = nullptr;
    uint32_t shmSegment_ = 0;
    bool readPending_ = false;  // the server may still be reading the segment
    xcb_get_input_focus_cookie_t readCookie_{};
    std::vector<uint32_t> scratch_;  // rows of one plain image request
    TFrameDiff diff_;
    std::vector<TPixelRect> lastRects_;
    TStats stats_;
};

}  // namespace vantorel
