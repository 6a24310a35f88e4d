/*
 * Loads pictures from local paths or http/https addresses into a TBitmap32. Backslashes are turned
 * into slashes, and the lower-case extension picks a decoder from kByExtension. DecodeAnyPicture
 * instead picks one from kByContent by testing the bytes, so a few extensions fall back to what
 * the content shows. ReadFile reads only regular files within kMaxPictureBytes. The sized and
 * fitted loaders decode into a temporary bitmap, then clear and redraw the target through
 * StretchInto, which lends the picture opaque linear drawing settings for the one draw.
 */
#include "graphics/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "graphics/BmpDecoder.h"
#include "graphics/GifDecoder.h"
#include "graphics/IcoDecoder.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PictureDownload.h"
#include "graphics/PictureLimits.h"
#include "graphics/PngDecoder.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

namespace {

using TDecode = bool (*)(std::span<const uint8_t>, TBitmap32&);

// images[0] is read only after DecodeIco reports success; its pixels are copied row-contiguous,
// width * height of them.
bool DecodeFirstIcon(std::span<const uint8_t> data, TBitmap32& surface) {
    TBitmap32Collection images;
    if (!DecodeIco(data, images)) {
        surface.SetSize(0, 0);
        return false;
    }
    surface.SetSize(images[0].Width(), images[0].Height());
    std::copy(images[0].Bits(), images[0].Bits() + size_t(surface.Width()) * surface.Height(),
              surface.Bits());
    return true;
}

// A ".png" that libpng will not read may still be a picture of another kind.
bool DecodePngOrOther(std::span<const uint8_t> data, TBitmap32& surface) {
    // Bytes that carry a PNG signature but fail DecodePng stay a failure; this also keeps
    // DecodeAnyPicture from trying DecodePng a second time.
    return DecodePng(data, surface) || (!IsPng(data) && DecodeAnyPicture(data, surface));
}

struct TByExtension {
    const char* Extension;
    TDecode Decode;
};

// Matched by exact string compare, so the extension must already be in lower case. ".bmp" goes
// through content sniffing, so a misnamed file still decodes.
constexpr TByExtension kByExtension[] = {
    {".png", DecodePngOrOther}, {".jpg", DecodeJpeg},       {".jpeg", DecodeJpeg},
    {".ico", DecodeFirstIcon},  {".bmp", DecodeAnyPicture}, {".gif", DecodeGif},
};

struct TByContent {
    bool (*Matches)(std::span<const uint8_t>);
    TDecode Decode;
};

// Tested in order; the first matching signature decides the decoder.
constexpr TByContent kByContent[] = {
    {IsPng, DecodePng}, {IsJpeg, DecodeJpeg},     {IsGif, DecodeGif},
    {IsBmp, DecodeBmp}, {IsIco, DecodeFirstIcon},
};

std::string FilePath(const std::string& path) {
    return ReplaceAll(path, "\\", "/");
}

// Only a dot after the last slash counts: "dir.d/file" has no extension, and "a/b.PNG" gives
// ".png".
std::string ExtensionOf(std::string_view path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "";
    return LowerCase(path.substr(dot));
}

bool IsWebAddress(const std::string& path) {
    return StartsText("http://", path) || StartsText("https://", path);
}

// A regular file read whole, within the size bound. FIFOs and devices are refused rather
// than waited on.
bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
    data.clear();
    // O_NONBLOCK keeps the open of a FIFO with no writer from blocking; fstat then turns away
    // anything that is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              uint64_t(st.st_size) <= kMaxPictureBytes;
    if (ok) {
        data.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = read(fd, data.data() + done, data.size() - done);
            // Short reads keep looping. End of file or an error ends the loop, and the bytes read
            // so far are kept.
            if (n <= 0) break;
            done += size_t(n);
        }
        data.resize(done); // a file that shrank while read gives what was there
    }
    close(fd);
    return ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool DecodePicture(std::span<const uint8_t> data, const std::string& extension,
                   TBitmap32& surface) {
    for (const TByExtension& d : kByExtension)
        if (extension == d.Extension) return d.Decode(data, surface);
    surface.SetSize(0, 0);
    return false;
}

bool DecodeAnyPicture(std::span<const uint8_t> data, TBitmap32& surface) {
    for (const TByContent& d : kByContent)
        if (d.Matches(data)) return d.Decode(data, surface);
    surface.SetSize(0, 0);
    return false;
}

// Web addresses are tested first, so a local file named like an address is never read.
bool LoadPicture(const std::string& path, TBitmap32& surface) {
    if (IsWebAddress(path)) return DownloadPicture(path, surface);
    if (FileExists(FilePath(path))) return LoadPictureFile(path, surface);
    surface.SetSize(0, 0);
    return false;
}

bool LoadPictureFile(const std::string& path, TBitmap32& surface) {
    std::string file = FilePath(path);
    std::string extension = ExtensionOf(file);
    std::vector<uint8_t> data;
    if (extension.empty() || !ReadFile(file, data)) {
        surface.SetSize(0, 0);
        return false;
    }
    return DecodePicture(data, extension, surface);
}

bool DownloadPicture(const std::string& url, TBitmap32& surface) {
    std::string address = url.substr(0, url.find_first_of("?#"));
    // The extension belongs to the path, not to the host ("http://host.png" has none).
    size_t pathStart = address.find('/', address.find("//") + 2);
    std::string extension = pathStart == std::string::npos
                                ? ""
                                : ExtensionOf(std::string_view(address).substr(pathStart));
    std::vector<uint8_t> data;
    if (extension.empty() ||
        !DownloadToMemory(url, DownloadOptionsFromSettings(SettingsStore::User()), data)) {
        surface.SetSize(0, 0);
        return false;
    }
    return DecodePicture(data, extension, surface);
}

namespace {

// Composes the picture opaque and linearly filtered into `rect`, its own settings kept.
void StretchInto(TBitmap32& picture, TBitmap32& surface, const TRect& rect) {
    // Saved and restored around the draw, so the caller's settings for the picture stay as they
    // were.
    TDrawMode drawMode = picture.DrawMode;
    TStretchFilter filter = picture.StretchFilter;
    picture.DrawMode = dmOpaque;
    picture.StretchFilter = sfLinear;
    picture.DrawTo(surface, rect);
    picture.DrawMode = drawMode;
    picture.StretchFilter = filter;
}

} // namespace

void DrawPictureSized(TBitmap32& picture, TBitmap32& surface, bool crop) {
    if (picture.Empty() || surface.Empty()) return;
    // Crop copies the top-left rows straight over the surface with no blending or scaling.
    if (crop) {
        int w = std::min(picture.Width(), surface.Width());
        int h = std::min(picture.Height(), surface.Height());
        for (int y = 0; y < h; ++y)
            std::copy(picture.ScanLine(y), picture.ScanLine(y) + w, surface.ScanLine(y));
        return;
    }
    StretchInto(picture, surface, TRect{0, 0, surface.Width(), surface.Height()});
}

void DrawPictureFitted(TBitmap32& picture, TBitmap32& surface) {
    if (picture.Empty() || surface.Empty()) return;
    int64_t pw = picture.Width(), ph = picture.Height();
    int64_t w = surface.Width(), h = surface.Height();
    // The side that fills first decides the factor; the other is truncated.
    int64_t sw = w, sh = h;
    // Aspect ratios are compared by cross-multiplying in 64 bits. For example, a 400 x 200 picture
    // on a 100 x 100 surface gives sh = 50, left 0 and top 25.
    if (pw * h >= ph * w)
        sh = ph * w / pw;
    else
        sw = pw * h / ph;
    // A very thin picture can truncate its short side to 0, and then nothing is drawn.
    if (sw <= 0 || sh <= 0) return;
    int left = int((w - sw) / 2), top = int((h - sh) / 2);
    StretchInto(picture, surface, TRect{left, top, left + int(sw), top + int(sh)});
}

bool LoadPictureSized(const std::string& path, TBitmap32& surface, int width, int height,
                      bool crop) {
    TBitmap32 picture;
    bool ok = LoadPicture(path, picture);
    // The surface is resized and cleared even when the load failed.
    surface.SetSize(width, height);
    surface.Clear(clTransparentWhite32);
    if (ok) DrawPictureSized(picture, surface, crop);
    return ok;
}

bool LoadPictureFitted(const std::string& path, TBitmap32& surface, int width, int height,
                       int& pictureWidth, int& pictureHeight) {
    TBitmap32 picture;
    bool ok = LoadPicture(path, picture);
    // Read before the draw, and also when the load failed.
    pictureWidth = picture.Width();
    pictureHeight = picture.Height();
    surface.SetSize(width, height);
    surface.Clear(clTransparentWhite32);
    if (ok) DrawPictureFitted(picture, surface);
    return ok;
}

bool IsAnimatedGif(const std::string& path) {
    std::vector<uint8_t> data;
    // Reads the file by path alone, with no extension check.
    return ReadFile(FilePath(path), data) && CountGifFrames(data, 2) > 1;
}

bool LoadGifFrames(const std::string& path, TBitmap32Collection& frames) {
    std::vector<uint8_t> data;
    if (!ReadFile(FilePath(path), data)) {
        frames.clear();
        return false;
    }
    return DecodeGifFrames(data, frames);
}

} // namespace vantorel
