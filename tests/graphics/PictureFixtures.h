/*
 * Builds small picture files in memory for the decoder tests. PNG, JPEG and GIF files go through
 * libpng, libjpeg and giflib, using output callbacks that append to a byte vector. BMP, ICO and
 * bare DIB data are written byte by byte in little-endian order. Each Spec struct holds the fields
 * a test varies, and a Make function turns it into a complete file. MakeBmp and MakeIco wrap the
 * output of MakeDib, or any byte block, in their own headers.
 */
#pragma once
// Small pictures built in memory with the same libraries the decoders use (and by hand for
// bitmaps and icons), so every test states the pixels it expects next to the bytes it feeds.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace vantorel::fixtures {

using Bytes = std::vector<uint8_t>;

// Describes one PNG for MakePng. Rows must already hold Height rows packed at BitDepth for
// ColorType.
struct PngSpec {
    int Width = 0, Height = 0;
    int ColorType = PNG_COLOR_TYPE_RGBA;
    int BitDepth = 8;
    bool Interlace = false;
    std::vector<Bytes> Rows; // packed as the PNG stores them
    std::vector<png_color> Palette;
    Bytes PaletteAlpha;                     // tRNS of a palette picture
    // Points at a colour owned by the caller, and is read only during MakePng.
    const png_color_16* KeyColor = nullptr; // tRNS of a grey or truecolour picture
};

inline Bytes MakePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands every piece of output to this callback, which appends it to out through the io
    // pointer. No flush function is given.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(spec.Width), png_uint_32(spec.Height), spec.BitDepth,
                 spec.ColorType, spec.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.Palette.empty())
        png_set_PLTE(png, info, spec.Palette.data(), int(spec.Palette.size()));
    // A palette picture gets per-index alpha entries, and a grey or truecolour one gets a single
    // key colour.
    if (!spec.PaletteAlpha.empty())
        png_set_tRNS(png, info, spec.PaletteAlpha.data(), int(spec.PaletteAlpha.size()), nullptr);
    if (spec.KeyColor)
        png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(spec.KeyColor));
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers; the rows are only read.
    for (const Bytes& r : spec.Rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGBA rows of a width x height picture from ARGB words.
inline PngSpec RgbaPng(int width, int height, const std::vector<uint32_t>& argb) {
    PngSpec spec;
    spec.Width = width;
    spec.Height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // Each ARGB word becomes R, G, B, A bytes, so 0x8000FF00 gives 00 FF 00 80.
            uint32_t c = argb[size_t(y) * width + x];
            row.insert(row.end(),
                       {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
        spec.Rows.push_back(row);
    }
    return spec;
}

// components 3: RGB, 1: grey, 4: CMYK (libjpeg writes it inverted with an Adobe marker).
inline Bytes MakeJpeg(int width, int height, int components, const Bytes& samples,
                      bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate buffer and set size. The bytes are copied into out
    // before buffer is freed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // samples holds height rows of width x components bytes, and next_scanline selects the row
        // to write.
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

struct GifFrameSpec {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Disposal = 0;
    int Transparent = -1;
    bool Interlace = false;
    Bytes Indices; // row by row, top to bottom
    std::vector<GifColorType> LocalMap;
};

inline Bytes MakeGif(int width, int height, const std::vector<GifColorType>& global,
                     const std::vector<GifFrameSpec>& frames, bool trailer = true) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* o = static_cast<Bytes*>(g->UserData);
            o->insert(o->end(), data, data + n);
            return n;
        },
        &error);
    // GIF89 is needed for the graphics control extension written before each frame.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map =
        global.empty() ? nullptr : GifMakeMapObject(int(global.size()), global.data());
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    for (const GifFrameSpec& f : frames) {
        // Graphics control block: disposal in bits 2 to 4 and the transparency flag in bit 0, a
        // zero delay, then the transparent index. Disposal 2 with index 0 packs as (2 << 2) | 1 =
        // 9.
        GifByteType control[4] = {GifByteType((f.Disposal & 7) << 2 | (f.Transparent >= 0 ? 1 : 0)),
                                  0, 0, GifByteType(f.Transparent >= 0 ? f.Transparent : 0)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        ColorMapObject* local = f.LocalMap.empty()
                                    ? nullptr
                                    : GifMakeMapObject(int(f.LocalMap.size()), f.LocalMap.data());
        EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, f.Interlace, local);
        std::vector<int> order;
        // Interlaced frames are written in pass order, as the file stores them: rows 0, 8, ...,
        // then 4, 12, ..., then 2, 6, ..., then the odd rows. For a height of 9 this gives 0, 8,
        // 4, 2, 6, 1, 3, 5, 7.
        if (f.Interlace) {
            for (int pass : {0, 1, 2, 3}) {
                static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int y = start[pass]; y < f.Height; y += step[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < f.Height; ++y) order.push_back(y);
        }
        for (int y : order)
            EGifPutLine(gif, const_cast<GifPixelType*>(f.Indices.data() + size_t(y) * f.Width),
                        f.Width);
        if (local) GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    if (map) GifFreeMapObject(map);
    // Closing writes the trailer byte ';' last. With trailer false it is dropped, leaving a file
    // that ends right after its final frame.
    if (!trailer && !out.empty() && out.back() == ';') out.pop_back();
    return out;
}

// Little-endian, low byte first, as BMP and ICO headers store their fields.
inline void Put16(Bytes& b, unsigned v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
inline void Put32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

struct DibSpec {
    int HeaderSize = 40; // 12, 40, 108 or 124
    int Width = 0;
    int Height = 0; // negative: top-down
    int Bits = 24;
    uint32_t Compression = 0;
    std::vector<uint32_t> Palette; // 00RRGGBB
    std::vector<uint32_t> Masks;   // written after a 40-byte header, inside larger ones
    // Rows are kept exactly as the file holds them, so the caller supplies the order and the
    // 4-byte padding.
    Bytes Pixels;                  // rows as stored, padding included
};

// The header, masks and palette of a device-independent bitmap, then its pixels.
inline Bytes MakeDib(const DibSpec& s) {
    Bytes b;
    Put32(b, uint32_t(s.HeaderSize));
    // The 12-byte core header stores width, height, planes and bit count as 16-bit fields, with no
    // compression, size or palette count.
    if (s.HeaderSize == 12) {
        Put16(b, unsigned(s.Width));
        Put16(b, unsigned(s.Height));
        Put16(b, 1);
        Put16(b, unsigned(s.Bits));
    } else {
        Put32(b, uint32_t(s.Width));
        Put32(b, uint32_t(s.Height));
        Put16(b, 1);
        Put16(b, unsigned(s.Bits));
        Put32(b, s.Compression);
        // The image size field is the pixel byte count. The two resolution fields, the palette
        // count and a zero count of important colours follow.
        Put32(b, uint32_t(s.Pixels.size()));
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, uint32_t(s.Palette.size()));
        Put32(b, 0);
        size_t masksWritten = 0;
        // Headers longer than 40 bytes carry four mask fields right after the first 40 bytes, and
        // any mask not given is written as zero. resize then pads the rest of the header with
        // zeros up to HeaderSize.
        if (s.HeaderSize > 40) {
            for (; masksWritten < 4; ++masksWritten)
                Put32(b, masksWritten < s.Masks.size() ? s.Masks[masksWritten] : 0);
        }
        b.resize(size_t(s.HeaderSize), 0);
        // After a 40-byte header, the masks come straight after it and before any palette.
        if (s.HeaderSize == 40)
            for (uint32_t m : s.Masks) Put32(b, m);
    }
    for (uint32_t c : s.Palette) {
        // Palette entries are stored as blue, green, red, plus a fourth zero byte except under the
        // core header.
        b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        if (s.HeaderSize != 12) b.push_back(0);
    }
    b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
    return b;
}

inline Bytes MakeBmp(const DibSpec& s) {
    Bytes dib = MakeDib(s);
    Bytes b = {'B', 'M'};
    // File header: 'BM', the file size, a reserved word, then the pixel offset, which is 14 plus
    // the DIB minus its pixels. With a 40-byte header, no palette and 24 pixel bytes, that is 78
    // bytes with pixels at 54.
    Put32(b, uint32_t(14 + dib.size()));
    Put32(b, 0);
    Put32(b, uint32_t(14 + dib.size() - s.Pixels.size()));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

inline Bytes MakeIco(const std::vector<Bytes>& images, const std::vector<int>& sizes) {
    Bytes b;
    // Directory header: reserved 0, type 1, then the number of images.
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, unsigned(images.size()));
    // Images follow the 6-byte header and one 16-byte entry each, so with two images the first
    // starts at 38.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // The width and height bytes both take sizes[i], which is truncated to a byte. Every entry
        // says one plane and 32 bits, whatever its image holds.
        b.insert(b.end(), {uint8_t(sizes[i]), uint8_t(sizes[i]), 0, 0});
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, uint32_t(images[i].size()));
        Put32(b, offset);
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
    return b;
}

} // namespace vantorel::fixtures
