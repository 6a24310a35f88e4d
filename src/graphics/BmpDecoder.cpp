/*
 * Decodes Windows bitmaps, either the whole file or the bare header-plus-pixels form that icons
 * hold, into a TBitmap32. ParseHeader reads the header into a TDib: size, row order, bit depth,
 * compression, channel masks, palette and where the pixels begin. DecodeDib then sizes the
 * surface, clears it to opaque black and fills it through ReadRows or ReadRle. For an icon it also
 * sets transparency from the 32-bit alpha or from the AND mask that follows the colour rows. Both
 * public entry points leave the surface 0 x 0 whenever decoding fails.
 */
#include "graphics/BmpDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "graphics/PictureLimits.h"

namespace vantorel {

namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// Little-endian reads with no bounds check of their own: each caller has already made sure the
// bytes are there.
uint16_t U16(std::span<const uint8_t> d, size_t at) {
    return uint16_t(d[at] | d[at + 1] << 8);
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

struct TDib {
    int64_t Width = 0;
    int64_t Height = 0; // of the picture, without an icon's mask
    bool TopDown = false;
    int Bits = 0;
    uint32_t Compression = kRgb;
    // The alpha mask is only read for 32-bit icons; ordinary bitmaps stay opaque.
    uint32_t Masks[4] = {}; // red, green, blue, alpha
    std::vector<TColor32> Palette;
    size_t PixelsAt = 0; // where the pixel data start when nothing says otherwise
};

// One channel out of a bit field, scaled to 0..255.
struct TField {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;
    // For example, mask 0x7C00 gives Shift 10 and Max 31, so a field value of 16 becomes 16 x 255
    // / 31 = 131, truncated. A zero mask leaves Max at 0, and Get then yields 0.
    explicit TField(uint32_t mask) : Mask(mask) {
        if (mask == 0) return;
        Shift = std::countr_zero(mask);
        Max = mask >> Shift;
    }
    uint32_t Get(uint32_t pixel) const {
        if (Max == 0) return 0;
        uint32_t v = (pixel & Mask) >> Shift;
        return Max == 255 ? v : uint32_t(uint64_t(v) * 255 / Max);
    }
};

// Fails on short data, on unknown header sizes, on unsupported depth and compression pairs, and on
// sizes PictureSizeAcceptable refuses. A 12-byte header has 16-bit sizes, no compression field and
// 3-byte palette entries.
bool ParseHeader(std::span<const uint8_t> d, bool icon, TDib& dib) {
    if (d.size() < 4) return false;
    uint32_t headerSize = U32(d, 0);
    uint32_t colorsUsed = 0;
    size_t after = headerSize;
    bool core = headerSize == 12;
    if (core) {
        if (d.size() < 12) return false;
        dib.Width = U16(d, 4);
        dib.Height = U16(d, 6);
        dib.Bits = U16(d, 10);
    } else {
        if (headerSize < 40 || headerSize > 1024 || d.size() < headerSize) return false;
        dib.Width = int32_t(U32(d, 4));
        dib.Height = int32_t(U32(d, 8));
        dib.Bits = U16(d, 14);
        dib.Compression = U32(d, 16);
        colorsUsed = U32(d, 32);
        // In a 40-byte header the masks follow it, so the palette and pixels move back by 12 or 16
        // bytes. Larger headers hold them at offset 40: three below 56 bytes, four from 56 up.
        if (dib.Compression == kBitFields || dib.Compression == kAlphaBitFields) {
            int count = dib.Compression == kBitFields ? 3 : 4;
            size_t at = 40;
            if (headerSize == 40)
                after += size_t(count) * 4;
            else
                count = headerSize >= 56 ? 4 : 3;
            if (d.size() < at + size_t(count) * 4) return false;
            for (int i = 0; i < count; ++i) dib.Masks[i] = U32(d, at + size_t(i) * 4);
        }
    }
    // Height is 64-bit, so negating the most negative 32-bit height cannot overflow.
    if (dib.Height < 0) {
        dib.TopDown = true;
        dib.Height = -dib.Height;
    }
    // The icon height covers the colour image and the AND mask together; halving leaves the
    // picture's own rows, and an odd total rounds down.
    if (icon) dib.Height /= 2;
    if (!PictureSizeAcceptable(dib.Width, dib.Height)) return false;

    switch (dib.Compression) {
    case kRgb:
        if (dib.Bits != 1 && dib.Bits != 4 && dib.Bits != 8 && dib.Bits != 16 && dib.Bits != 24 &&
            dib.Bits != 32)
            return false;
        break;
    case kRle8:
        // Run-length data are only accepted bottom-up and outside icons, which is the only row
        // order ReadRle writes.
        if (dib.Bits != 8 || dib.TopDown || icon) return false;
        break;
    case kRle4:
        if (dib.Bits != 4 || dib.TopDown || icon) return false;
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (dib.Bits != 16 && dib.Bits != 32) return false;
        break;
    default:
        return false; // embedded JPEG or PNG, or unknown
    }
    // Plain 16- and 32-bit pixels get the fixed 5-5-5 and 8-8-8 layouts, so ReadRows reads every
    // 16- and 32-bit form through the same TField path.
    if (dib.Compression == kRgb && dib.Bits == 16) {
        dib.Masks[0] = 0x7C00, dib.Masks[1] = 0x03E0, dib.Masks[2] = 0x001F;
    } else if (dib.Compression == kRgb && dib.Bits == 32) {
        dib.Masks[0] = 0xFF0000, dib.Masks[1] = 0xFF00, dib.Masks[2] = 0xFF;
    }

    // The palette has 2^Bits entries, or fewer when colorsUsed is smaller; a larger colorsUsed is
    // ignored. Entries are stored blue, green, red, so bytes 10 20 30 become an opaque
    // Color32(0x30, 0x20, 0x10).
    if (dib.Bits <= 8) {
        size_t count = size_t(1) << dib.Bits;
        if (colorsUsed > 0 && colorsUsed < count) count = colorsUsed;
        size_t entry = core ? 3 : 4;
        if (d.size() < after + count * entry) return false;
        dib.Palette.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = d.data() + after + i * entry;
            dib.Palette[i] = Color32(p[2], p[1], p[0]);
        }
        after += count * entry;
    }
    dib.PixelsAt = after;
    return true;
}

// Rows are padded to whole 32-bit words. For example, width 5 at 24 bits gives (120 + 31) / 32 x 4
// = 16 bytes.
size_t RowBytes(int64_t width, int bits) {
    return size_t((width * bits + 31) / 32 * 4);
}

bool RowsPresent(std::span<const uint8_t> d, size_t at, const TDib& dib) {
    size_t rowBytes = RowBytes(dib.Width, dib.Bits);
    // Dividing the remaining bytes by the row size, rather than multiplying rows by it, keeps the
    // check free of overflow.
    return at <= d.size() && (d.size() - at) / rowBytes >= size_t(dib.Height);
}

// Uncompressed rows, checked present beforehand: every pixel opaque for now.
void ReadRows(std::span<const uint8_t> d, size_t at, const TDib& dib, TBitmap32& out) {
    size_t rowBytes = RowBytes(dib.Width, dib.Bits);
    int width = int(dib.Width), height = int(dib.Height);
    TField r(dib.Masks[0]), g(dib.Masks[1]), b(dib.Masks[2]);
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = d.data() + at + size_t(row) * rowBytes;
        // Bottom-up data put file row 0 on the last scanline.
        TColor32* dst = out.ScanLine(dib.TopDown ? row : height - 1 - row);
        auto palette = [&dib](unsigned index) {
            return index < dib.Palette.size() ? dib.Palette[index] : clBlack32;
        };
        switch (dib.Bits) {
        case 1:
            // Bits are read from the most significant end, so x = 10 reads byte 1 at shift 5.
            // Palette indices past the palette give black.
            for (int x = 0; x < width; ++x) dst[x] = palette((src[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                dst[x] = palette((src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
            break;
        case 8:
            for (int x = 0; x < width; ++x) dst[x] = palette(src[x]);
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                dst[x] = Color32(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                uint32_t p = U16(d, at + size_t(row) * rowBytes + size_t(x) * 2);
                dst[x] = Color32(int(r.Get(p)), int(g.Get(p)), int(b.Get(p)));
            }
            break;
        case 32:
            for (int x = 0; x < width; ++x) {
                uint32_t p = U32(d, at + size_t(row) * rowBytes + size_t(x) * 4);
                dst[x] = Color32(int(r.Get(p)), int(g.Get(p)), int(b.Get(p)));
            }
            break;
        }
    }
}

// Returns false only when the data run out before an end code or before the last row is reached.
// Pixels outside the picture are dropped but still advance x.
bool ReadRle(std::span<const uint8_t> d, size_t at, const TDib& dib, TBitmap32& out) {
    bool four = dib.Compression == kRle4;
    int64_t width = dib.Width, height = dib.Height;
    int64_t x = 0, y = 0; // y counts rows from the bottom
    auto put = [&](unsigned index) {
        if (x < width && y < height)
            out.ScanLine(int(height - 1 - y))[x] =
                index < dib.Palette.size() ? dib.Palette[index] : clBlack32;
        ++x;
    };
    size_t pos = at;
    for (;;) {
        // Reaching the top row counts as success even without an end-of-bitmap code.
        if (y >= height) return true; // nothing more can land inside the picture
        if (pos > d.size() || d.size() - pos < 2) return false;
        unsigned count = d[pos], value = d[pos + 1];
        pos += 2;
        if (count > 0) {
            // An encoded run repeats one byte; in RLE4 its two nibbles alternate, high first, so
            // count 5 with value 0x12 paints 1 2 1 2 1. The run stops at the right edge.
            for (unsigned i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // move
            if (d.size() - pos < 2) return false;
            // The offsets are unsigned bytes, so a move only goes right and up.
            x += d[pos];
            y += d[pos + 1];
            pos += 2;
            break;
        default: { // a literal run, padded to a 16-bit boundary
            // For example, an RLE4 literal of 5 pixels takes 3 bytes, which are padded to 4.
            size_t bytes = four ? (value + 1) / 2 : value;
            size_t padded = (bytes + 1) & ~size_t(1);
            if (d.size() - pos < padded) return false;
            for (unsigned i = 0; i < value; ++i) {
                unsigned byte = d[pos + (four ? i / 2 : i)];
                put(four ? ((i & 1) ? byte & 15 : byte >> 4) : byte);
            }
            pos += padded;
            break;
        }
        }
    }
}

bool DecodeDib(std::span<const uint8_t> d, size_t pixelsAt, bool icon, const TDib& dib,
               TBitmap32& out) {
    bool rle = dib.Compression == kRle8 || dib.Compression == kRle4;
    // Uncompressed data are checked complete before the picture is allocated; run-length
    // data can paint a large blank picture from a few bytes, within the size bounds.
    if (!rle && !RowsPresent(d, pixelsAt, dib)) return false;
    // Clearing first leaves pixels that run-length data skip over opaque black.
    out.SetSize(int(dib.Width), int(dib.Height));
    out.Clear(clBlack32);
    if (rle) {
        if (!ReadRle(d, pixelsAt, dib, out)) return false;
    } else {
        ReadRows(d, pixelsAt, dib, out);
    }
    if (!icon) return true;

    // An icon's transparency: a 32-bit image's own alpha when it has any, else the AND mask.
    int width = int(dib.Width), height = int(dib.Height);
    // The AND mask starts right after the colour rows; each of its 1-bit rows is padded to 4
    // bytes.
    size_t colorBytes = RowBytes(dib.Width, dib.Bits) * size_t(height);
    size_t maskAt = pixelsAt + colorBytes;
    size_t maskRow = RowBytes(dib.Width, 1);
    bool haveMask = maskAt <= d.size() && (d.size() - maskAt) / maskRow >= size_t(height);
    bool alpha = false;
    // The pixel data are already known to be complete here: 32-bit data are never run-length
    // encoded, so RowsPresent has checked them.
    if (dib.Bits == 32) {
        TField a(dib.Masks[3] ? dib.Masks[3] : 0xFF000000u);
        for (int row = 0; row < height; ++row) {
            TColor32* dst = out.ScanLine(dib.TopDown ? row : height - 1 - row);
            for (int x = 0; x < width; ++x) {
                uint32_t v =
                    a.Get(U32(d, pixelsAt + size_t(row) * RowBytes(dib.Width, 32) + size_t(x) * 4));
                alpha |= v != 0;
                dst[x] = SetAlpha(dst[x], int(v));
            }
        }
        // If every alpha is 0, the image has no alpha channel: it is made opaque again and left to
        // the mask.
        if (alpha) return true;
        for (int i = 0; i < width * height; ++i) out.Bits()[i] |= 0xFF000000u;
    }
    // An icon that needs its mask but lacks a complete one fails.
    if (!haveMask) return false;
    for (int row = 0; row < height; ++row) {
        const uint8_t* mask = d.data() + maskAt + size_t(row) * maskRow;
        TColor32* dst = out.ScanLine(dib.TopDown ? row : height - 1 - row);
        // A set mask bit makes the pixel fully transparent, colour included.
        for (int x = 0; x < width; ++x)
            if ((mask[x >> 3] >> (7 - (x & 7))) & 1) dst[x] = clTransparent32;
    }
    return true;
}

} // namespace

bool IsBmp(std::span<const uint8_t> data) {
    // Needs the 14-byte file header plus the 4 bytes of header size that ParseHeader reads first.
    return data.size() >= 18 && data[0] == 'B' && data[1] == 'M';
}

bool DecodeBmp(std::span<const uint8_t> data, TBitmap32& surface) {
    bool ok = false;
    if (IsBmp(data)) {
        std::span<const uint8_t> dib = data.subspan(14);
        TDib header;
        if (ParseHeader(dib, false, header)) {
            // The offset the file header gives, when it points past the headers and palette.
            size_t offset = U32(data, 10);
            // The file's pixel offset counts from the start of the file, so 14 is taken off to
            // make it relative to the header. It is used only if it lies past the headers and
            // palette and inside the data.
            size_t at = offset >= 14 + header.PixelsAt && offset < data.size() ? offset - 14
                                                                               : header.PixelsAt;
            ok = DecodeDib(dib, at, false, header, surface);
        }
    }
    // A failure after SetSize in DecodeDib would leave a partly painted surface, so it is emptied
    // here.
    if (!ok) surface.SetSize(0, 0);
    return ok;
}

bool DecodeIconDib(std::span<const uint8_t> data, TBitmap32& surface) {
    TDib header;
    bool ok =
        ParseHeader(data, true, header) && DecodeDib(data, header.PixelsAt, true, header, surface);
    if (!ok) surface.SetSize(0, 0);
    return ok;
}

} // namespace vantorel
