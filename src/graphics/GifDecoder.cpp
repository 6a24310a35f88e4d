/*
 * Decodes GIF data held in memory through giflib's record calls. TGifStream feeds giflib from the
 * span, and Next walks records, collecting the graphics control extension and then reading or
 * skipping the next image. DecodeGif keeps only the first frame; DecodeGifFrames draws every frame
 * onto a running canvas, pushes a copy after each draw, then applies that frame's disposal;
 * CountGifFrames reads headers and skips pixels. Every frame's size is checked against
 * PictureSizeAcceptable and the bytes left before its indices are allocated, and whole animations
 * against kMaxAnimationPixels.
 */
#include "graphics/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/PictureLimits.h"

namespace vantorel {

namespace {

constexpr int kMaxGifFrames = 10000;
// LZW codes are at least 3 bits and one code stands for at most 4096 pixels: a frame that
// claims more pixels than the bytes left could encode is refused before it is allocated.
constexpr int64_t kMaxPixelsPerByte = 4096 * 8 / 3;

// Disposal holds the control extension's 0..7 value; Transparent is -1 when no index is
// transparent.
struct TGifFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Disposal = 0;
    int Transparent = -1;
    TColor32 Palette[256] = {};
    int PaletteSize = 0;
    std::vector<uint8_t> Indices;
};

// giflib's record-by-record reader over a memory block.
class TGifStream {
public:
    // DGifOpen reads the header through Read at once, so data_ and pos_ are already set by the
    // member initialisers; gif_ stays null on failure and the screen accessors may only be used
    // once Open is true.
    explicit TGifStream(std::span<const uint8_t> data) : data_(data) {
        int error = 0;
        gif_ = DGifOpen(this, Read, &error);
    }
    ~TGifStream() {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    TGifStream(const TGifStream&) = delete;
    TGifStream& operator=(const TGifStream&) = delete;

    bool Open() const { return gif_ != nullptr; }
    int ScreenWidth() const { return gif_->SWidth; }
    int ScreenHeight() const { return gif_->SHeight; }

    // 1: a frame was read (its pixels only when `frame` is given); 0: the end; -1: damaged.
    int Next(TGifFrame* frame) {
        // Reset on every call, so a control extension applies only to the image that follows it in
        // the same call.
        int disposal = 0, transparent = -1;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            // The missing trailer counts as a clean end only after at least one frame and with
            // every byte consumed.
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR)
                // Many writers leave out the trailer after the last frame.
                return framesRead_ > 0 && pos_ == data_.size() ? 0 : -1;
            switch (type) {
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return -1;
                // block[0] is the sub-block length; in the packed byte bits 2 to 4 are the
                // disposal and bit 0 the transparency flag, with the index in byte 4: a packed
                // 0x09 gives disposal 2 with transparency.
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    disposal = (block[1] >> 2) & 7;
                    transparent = (block[1] & 1) ? block[4] : -1;
                }
                // Every remaining sub-block is drained so the next record type is read from the
                // right place.
                while (block)
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return -1;
                break;
            }
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageHeader(gif_) == GIF_ERROR) return -1;
                const GifImageDesc& desc = gif_->Image;
                // With 10 bytes left at most 109220 pixels pass, so a 1000 x 1000 frame is refused
                // before any allocation.
                if (!PictureSizeAcceptable(desc.Width, desc.Height) ||
                    int64_t(desc.Width) * desc.Height >
                        int64_t(data_.size() - pos_) * kMaxPixelsPerByte)
                    return -1;
                // Counted before the pixels are read, so the trailer-less end test in the next
                // call includes this frame.
                ++framesRead_;
                if (frame == nullptr) return SkipPixels() ? 1 : -1;
                return ReadFrame(*frame, disposal, transparent) ? 1 : -1;
            }
            case TERMINATE_RECORD_TYPE:
                return 0;
            default:
                return -1;
            }
        }
    }

private:
    // Hands giflib at most the bytes left and advances pos_, returning a short count at the end of
    // the data.
    static int Read(GifFileType* gif, GifByteType* out, int length) {
        auto* self = static_cast<TGifStream*>(gif->UserData);
        size_t n = std::min(size_t(std::max(length, 0)), self->data_.size() - self->pos_);
        memcpy(out, self->data_.data() + self->pos_, n);
        self->pos_ += n;
        return int(n);
    }

    // Pulls every compressed block through giflib without writing any pixel.
    bool SkipPixels() {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
        while (block)
            if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
        return true;
    }

    // The frame's own colour table wins over the global one, and a frame with neither is refused;
    // ColorCount is clamped to fit Palette.
    bool ReadFrame(TGifFrame& frame, int disposal, int transparent) {
        const GifImageDesc& desc = gif_->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
        if (map == nullptr || map->Colors == nullptr) return false;
        frame.Left = desc.Left;
        frame.Top = desc.Top;
        frame.Width = desc.Width;
        frame.Height = desc.Height;
        frame.Disposal = disposal;
        frame.Transparent = transparent;
        frame.PaletteSize = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < frame.PaletteSize; ++i)
            frame.Palette[i] =
                Color32(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        frame.Indices.resize(size_t(frame.Width) * size_t(frame.Height));
        auto readRow = [&](int y) {
            return DGifGetLine(gif_, frame.Indices.data() + size_t(y) * size_t(frame.Width),
                               frame.Width) != GIF_ERROR;
        };
        // Interlaced rows arrive in four passes; height 10 fills rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9
        // in that order.
        if (desc.Interlace) {
            static const int kStart[] = {0, 4, 2, 1};
            static const int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
                    if (!readRow(y)) return false;
        } else {
            for (int y = 0; y < frame.Height; ++y)
                if (!readRow(y)) return false;
        }
        return true;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    GifFileType* gif_ = nullptr;
    int framesRead_ = 0;
};

// Clipped to the canvas; transparent or out-of-palette indices leave the canvas pixel alone, and
// drawn pixels get full alpha.
void DrawFrame(const TGifFrame& frame, TBitmap32& canvas) {
    int x0 = std::max(0, frame.Left), y0 = std::max(0, frame.Top);
    int x1 = std::min(canvas.Width(), frame.Left + frame.Width);
    int y1 = std::min(canvas.Height(), frame.Top + frame.Height);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = frame.Indices.data() + size_t(y - frame.Top) * size_t(frame.Width);
        TColor32* dst = canvas.ScanLine(y);
        for (int x = x0; x < x1; ++x) {
            int index = src[x - frame.Left];
            if (index != frame.Transparent && index < frame.PaletteSize)
                dst[x] = frame.Palette[index] | 0xFF000000u;
        }
    }
}

// Disposal 2 clears only this frame's rectangle to transparent; when y1 <= y0 the loop simply does
// nothing.
void ClearArea(const TGifFrame& frame, TBitmap32& canvas) {
    int x0 = std::max(0, frame.Left), y0 = std::max(0, frame.Top);
    int x1 = std::min(canvas.Width(), frame.Left + frame.Width);
    int y1 = std::min(canvas.Height(), frame.Top + frame.Height);
    if (x1 <= x0) return; // a frame wholly off the screen
    for (int y = y0; y < y1; ++y) std::fill(canvas.ScanLine(y) + x0, canvas.ScanLine(y) + x1, 0u);
}

// The canvas size: the screen, or the first frame's extent when the screen is given as 0.
bool CanvasSize(const TGifStream& gif, const TGifFrame& first, int& width, int& height) {
    // With a screen of 0 x 0 and a first frame at left 5 with width 20, the width is 25.
    width = gif.ScreenWidth() > 0 ? gif.ScreenWidth() : first.Left + first.Width;
    height = gif.ScreenHeight() > 0 ? gif.ScreenHeight() : first.Top + first.Height;
    return PictureSizeAcceptable(width, height);
}

} // namespace

// Only the first four bytes are compared, but six must be present for the version.
bool IsGif(std::span<const uint8_t> data) {
    return data.size() >= 6 && memcmp(data.data(), "GIF8", 4) == 0;
}

// On any failure the surface is reset to 0 x 0.
bool DecodeGif(std::span<const uint8_t> data, TBitmap32& surface) {
    bool ok = false;
    if (IsGif(data)) {
        TGifStream gif(data);
        TGifFrame frame;
        int width = 0, height = 0;
        if (gif.Open() && gif.Next(&frame) == 1 && CanvasSize(gif, frame, width, height)) {
            surface.SetSize(width, height);
            surface.Clear(clTransparent32);
            DrawFrame(frame, surface);
            ok = true;
        }
    }
    if (!ok) surface.SetSize(0, 0);
    return ok;
}

bool DecodeGifFrames(std::span<const uint8_t> data, TBitmap32Collection& frames) {
    frames.clear();
    if (!IsGif(data)) return false;
    TGifStream gif(data);
    if (!gif.Open()) return false;
    TBitmap32 canvas, before;
    TGifFrame frame;
    int width = 0, height = 0;
    for (;;) {
        int next = gif.Next(&frame);
        if (next == 0) break;
        // The canvas size comes from the first frame only; later frames skip CanvasSize by
        // short-circuit. The pixel budget counts the frame about to be pushed, so n frames already
        // kept cost (n + 1) * width * height.
        bool fits = next == 1 && (!frames.empty() || CanvasSize(gif, frame, width, height)) &&
                    int64_t(frames.size() + 1) * width * height <= kMaxAnimationPixels &&
                    frames.size() < size_t(kMaxGifFrames);
        if (!fits) {
            frames.clear();
            return false;
        }
        if (frames.empty()) {
            canvas.SetSize(width, height);
            canvas.Clear(clTransparent32);
        }
        // Disposal 3 needs the picture before this frame; swapping it back after the push makes
        // the next frame start from it.
        if (frame.Disposal == 3) before = canvas;
        DrawFrame(frame, canvas);
        frames.push_back(canvas);
        // The pushed copy still shows this frame; disposal changes only what the next frame starts
        // from.
        if (frame.Disposal == 2)
            ClearArea(frame, canvas);
        else if (frame.Disposal == 3)
            std::swap(canvas, before);
    }
    return !frames.empty();
}

// Next(nullptr) still checks every frame's size. A stopAt of 0 or less returns 0 without reading a
// frame, and damage after some frames still gives -1.
int CountGifFrames(std::span<const uint8_t> data, int stopAt) {
    if (!IsGif(data)) return -1;
    TGifStream gif(data);
    if (!gif.Open()) return -1;
    int count = 0;
    while (count < stopAt) {
        int next = gif.Next(nullptr);
        if (next < 0) return -1;
        if (next == 0) break;
        ++count;
    }
    return count;
}

} // namespace vantorel
