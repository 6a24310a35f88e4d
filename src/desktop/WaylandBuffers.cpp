/*
 * Manages the shared-memory buffers a Wayland surface is drawn from, at most kMaxBuffers at a
 * time. Acquire drops buffers of another size and hands out the free one with the least to catch
 * up on, creating a new one while under the cap. Fill premultiplies frame pixels into that buffer,
 * both in its own stale parts and in the changed rectangles. It then records those rectangles as
 * stale in every other buffer. A release event clears a buffer's Busy flag and calls Released, so
 * a waiting caller can try Acquire again.
 */
#include "desktop/WaylandBuffers.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "graphics/Blend.h"

namespace vantorel {

// Its listener gets the Buffer itself as data; Buffers live in unique_ptrs, so the address holds
// while the buffer exists.
struct WaylandBufferEvents {
    static void Release(void* data, wl_buffer*) {
        auto* buffer = static_cast<WaylandBuffers::Buffer*>(data);
        buffer->Busy = false;
        if (buffer->Owner->Released) buffer->Owner->Released();
    }
    static constexpr wl_buffer_listener kListener = {Release};
};

void PremultiplyInto(uint32_t* dst, const uint32_t* src, size_t count, int constantAlpha) {
    memcpy(dst, src, count * 4);
    // The copy is premultiplied in place; the constant alpha is applied after it.
    PremultiplyLine(dst, count);
    if (constantAlpha >= 255) return;
    // Values below 0 become 0, which makes every pixel fully transparent.
    const uint32_t k = uint32_t(std::clamp(constantAlpha, 0, 255));
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = dst[i];
        // Premultiplied already: every channel scales alike.
        const uint32_t rb = ((p & 0x00FF00FFu) * k + 0x00800080u) >> 8 & 0x00FF00FFu;
        // Alpha and green are shifted down, scaled, and left in the high byte of each 16-bit lane,
        // which is where they belong.
        const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * k + 0x00800080u) & 0xFF00FF00u;
        dst[i] = ag | rb;
    }
}

WaylandBuffers::~WaylandBuffers() {
    // Destroys every buffer, held or not.
    for (auto& b : buffers_) Destroy(*b);
}

size_t WaylandBuffers::MappedBytes() const {
    size_t n = 0;
    for (const auto& b : buffers_) n += b->Bytes;
    return n;
}

bool WaylandBuffers::Create(Buffer& buffer, int width, int height) {
    // Sizes are computed in size_t and must fit int32, which wl_shm takes; e.g. 1920 × 1080 gives
    // stride 7680 and 8,294,400 bytes.
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    if (width <= 0 || height <= 0 || stride > INT32_MAX || bytes > INT32_MAX) return false;
    const int fd = memfd_create("vantorel-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // Growing a fresh memfd with ftruncate gives zero-filled memory.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return false;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The compositor may rely on the size staying.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    // The pool serves this one buffer; destroying the pool and closing the fd leave the buffer and
    // the mapping in place.
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
    buffer.Handle =
        wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    // Listens for the release of this buffer's wl_buffer, with the Buffer as data.
    wl_buffer_add_listener(buffer.Handle, &WaylandBufferEvents::kListener, &buffer);
    buffer.Owner = this;
    buffer.Pixels = static_cast<uint32_t*>(pixels);
    buffer.Width = width;
    buffer.Height = height;
    buffer.Bytes = bytes;
    buffer.Busy = false;
    // A new buffer has nothing valid yet, so the first Fill copies it whole.
    buffer.AllStale = true;
    buffer.Stale.clear();
    return true;
}

void WaylandBuffers::Destroy(Buffer& buffer) {
    if (buffer.Handle) wl_buffer_destroy(buffer.Handle);
    if (buffer.Pixels) munmap(buffer.Pixels, buffer.Bytes);
    buffer.Handle = nullptr;
    buffer.Pixels = nullptr;
}

WaylandBuffers::Buffer* WaylandBuffers::Acquire(int width, int height) {
    // Buffers of another size go: at once when free, once released when held.
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        Buffer& b = **it;
        if (b.Width != width || b.Height != height) b.Retired = true;
        if (b.Retired && !b.Busy) {
            Destroy(b);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    // The free one with the least to catch up on: the one shown last, where the compositor
    // has let it go already, needs only what changed since.
    Buffer* best = nullptr;
    const auto behind = [](const Buffer& b) {
        // A fully stale buffer ranks below any with a list of rectangles.
        return b.AllStale ? std::numeric_limits<size_t>::max() : b.Stale.size();
    };
    for (auto& b : buffers_)
        if (!b->Busy && !b->Retired && (!best || behind(*b) < behind(*best))) best = b.get();
    if (best) return best;
    // The cap counts retired buffers still held, so a resize can briefly return nullptr.
    if (buffers_.size() >= size_t(kMaxBuffers)) return nullptr;
    auto b = std::make_unique<Buffer>();
    // A failed Create drops the new Buffer and returns nullptr.
    if (!Create(*b, width, height)) return nullptr;
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

void WaylandBuffers::Copy(Buffer& buffer, const uint32_t* frame, int frameWidth, int frameHeight,
                          int constantAlpha, const TPixelRect& area) {
    // The area is clipped to both the buffer and the frame, so rows and columns past either are
    // left untouched.
    const TPixelRect r{std::max(area.Left, 0), std::max(area.Top, 0),
                       std::min({area.Right, buffer.Width, frameWidth}),
                       std::min({area.Bottom, buffer.Height, frameHeight})};
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // Offsets use size_t, so large buffers do not overflow int arithmetic.
    for (int y = r.Top; y < r.Bottom; ++y)
        PremultiplyInto(buffer.Pixels + size_t(y) * size_t(buffer.Width) + size_t(r.Left),
                        frame + size_t(y) * size_t(frameWidth) + size_t(r.Left), size_t(r.Width()),
                        constantAlpha);
}

void WaylandBuffers::Fill(Buffer& buffer, const uint32_t* frame, int frameWidth, int frameHeight,
                          int constantAlpha, const std::vector<TPixelRect>& changed) {
    const auto copy = [&](const TPixelRect& r) {
        Copy(buffer, frame, frameWidth, frameHeight, constantAlpha, r);
    };
    if (buffer.AllStale) {
        // A new buffer is zeroed: transparent past the frame (padding to the scale).
        copy({0, 0, buffer.Width, buffer.Height});
    } else {
        // Old stale parts first, then this frame's changes; overlapping rectangles are simply
        // copied twice.
        for (const TPixelRect& r : buffer.Stale) copy(r);
        for (const TPixelRect& r : changed) copy(r);
    }
    buffer.AllStale = false;
    buffer.Stale.clear();
    for (auto& other : buffers_) {
        // A fully stale buffer will be copied whole anyway, so it gets no rectangles.
        if (other.get() == &buffer || other->AllStale) continue;
        other->Stale.insert(other->Stale.end(), changed.begin(), changed.end());
        // E.g. the 17th rectangle collapses the list into one bounding box.
        if (other->Stale.size() > kMaxStale) {
            const TPixelRect box = Bounds(other->Stale);
            other->Stale.assign(1, box);
        }
    }
}

void WaylandBuffers::MarkAllStale() {
    // Used when partial copies cannot be trusted; each buffer's next Fill copies it whole.
    for (auto& b : buffers_) {
        b->AllStale = true;
        b->Stale.clear();
    }
}

} // namespace vantorel
