#pragma once
// The shared-memory buffers a Wayland surface shows: premultiplied 0xAARRGGBB pixels in memfd
// memory, at most kMaxBuffers of them, each either free or held by the compositor until it
// releases it. A buffer remembers which parts of it are behind the frame shown last, so the
// next frame copies those and the changed parts only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/FrameDiff.h"

struct wl_shm;
struct wl_buffer;

namespace vantorel {

class WaylandBuffers {
public:
    static constexpr int kMaxBuffers = 3;
    // Past this many stale rectangles a buffer keeps their bounding box.
    static constexpr size_t kMaxStale = 16;

    struct Buffer {
        wl_buffer* Handle = nullptr;
        uint32_t* Pixels = nullptr;
        int Width = 0, Height = 0;
        size_t Bytes = 0;
        bool Busy = false;    // the compositor may read it
        bool Retired = false; // of an old size: freed once released
        bool AllStale = true;
        std::vector<TPixelRect> Stale;
        WaylandBuffers* Owner = nullptr;
    };

    explicit WaylandBuffers(wl_shm* shm) : shm_(shm) {}
    ~WaylandBuffers();
    WaylandBuffers(const WaylandBuffers&) = delete;
    WaylandBuffers& operator=(const WaylandBuffers&) = delete;

    // A free buffer of `width` × `height`; nullptr while every one is held (or memory could
    // not be had).
    Buffer* Acquire(int width, int height);
    // Brings `buffer` up to `frame` (straight alpha, `frameWidth` × `frameHeight`, at most the
    // buffer's size; `constantAlpha` over it) in its stale parts and in `changed`, and marks
    // `changed` stale in every other buffer.
    void Fill(Buffer& buffer, const uint32_t* frame, int frameWidth, int frameHeight,
              int constantAlpha, const std::vector<TPixelRect>& changed);
    // Every buffer is behind (the frame must be copied whole).
    void MarkAllStale();
    size_t Count() const { return buffers_.size(); }
    size_t MappedBytes() const;

    // A held buffer came back.
    std::function<void()> Released;

private:
    friend struct WaylandBufferEvents;
    bool Create(Buffer& buffer, int width, int height);
    void Destroy(Buffer& buffer);
    void Copy(Buffer& buffer, const uint32_t* frame, int frameWidth, int frameHeight,
              int constantAlpha, const TPixelRect& r);

    wl_shm* shm_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Premultiplies `count` straight-alpha pixels from `src` into `dst`, with `constantAlpha`
// (0..255) over their own.
void PremultiplyInto(uint32_t* dst, const uint32_t* src, size_t count, int constantAlpha);

} // namespace vantorel
