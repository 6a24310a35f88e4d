#pragma once
// Puts the client's frame into an X window without a toolkit in between, and only the
// rectangles that changed since the last frame shown (TFrameDiff keeps fingerprints, not a
// copy). Where the server offers shared memory the changed pixels go through a small segment
// it reads from; otherwise in ordinary image requests.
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

    static constexpr size_t kSegmentBytes = size_t(256) << 10;

    // `window` is a drawable of `depth` 24 or 32 (both 32 bits a pixel). `allowSharedMemory`
    // false forces plain image requests.
    X11Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth,
                 bool allowSharedMemory = true);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Shows `pixels` (0xAARRGGBB with straight alpha, rows `width` apart); sends only what
    // differs from the frame shown last, and nothing at all when nothing does, premultiplying
    // what it sends on the way. With `damage` (as TBitmap32::Damage gives it) only the pieces
    // it marks are looked at: the caller vouches that nothing else changed since the last
    // Present.
    void Present(const uint32_t* pixels, int width, int height,
                 const std::vector<uint64_t>* damage = nullptr);
    // The server lost `area` of the window (exposure): sends it again from `pixels`, the
    // frame to show; the whole frame if its size is not the one shown.
    void Repaint(const uint32_t* pixels, int width, int height, const TPixelRect& area);
    // Nothing is known to be shown any more (the window was unmapped, say).
    void Forget() { diff_.Forget(); }

    xcb_window_t Window() const { return window_; }
    bool UsesSharedMemory() const { return segment_ != 0; }
    const TStats& Stats() const { return stats_; }
    // The rectangles sent by the last Present or Repaint (empty when it sent nothing).
    const std::vector<TPixelRect>& LastRects() const { return lastRects_; }

private:
    bool AttachSegment();
    void Send(const uint32_t* pixels, int width, const TPixelRect& area);
    void SendShared(const uint32_t* pixels, int width, const TPixelRect& r);
    void SendPlain(const uint32_t* pixels, int width, const TPixelRect& r);
    void Finish();
    // Waits until the server has read half `half` of the segment, if it may not have yet.
    void WaitForServer(int half);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    uint8_t depth_;
    bool swapBytes_ = false;
    xcb_gcontext_t gc_ = 0;
    uint32_t segment_ = 0;
    // The shared segment, kSegmentBytes, in two halves used in turn: pixels go into one half
    // until it is full; then a request whose answer says the server has read that half is
    // sent, and the other half, whose answer came long ago, is written. A frame thus costs
    // no round trip, and the answers come one per half-segment, not one per frame.
    uint32_t* staging_ = nullptr;
    int half_ = 0;             // the half being written
    size_t halfUsed_ = 0;      // pixels of it holding requests sent
    bool readPending_[2] = {}; // the server may still be reading that half
    xcb_get_input_focus_cookie_t readCookie_[2]{};
    std::vector<uint32_t> scratch_;  // premultiplied rows of one plain image request
    TFrameDiff diff_;
    std::vector<TPixelRect> lastRects_;
    TStats stats_;
};

}  // namespace vantorel
