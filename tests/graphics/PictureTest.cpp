/*
 * Exercises the picture decoders and loaders end to end on pictures built by PictureFixtures.h.
 * Each format's decoder is fed generated files, and its pixels are compared as hex strings.
 * Truncated, corrupted and oversized inputs must fail with an empty surface. The loader must pick
 * decoders by extension, and sizing, cropping and fitting must fill unused space with
 * clTransparentWhite32. Downloads run against TestServer, a loopback HTTP server on its own thread
 * that records each request and answers through a handler, with proxy settings read from a
 * SettingsStore. A last test writes the fixtures out as fuzz seeds when an environment variable
 * names a folder.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "PictureFixtures.h"
#include "graphics/BmpDecoder.h"
#include "graphics/GifDecoder.h"
#include "graphics/IcoDecoder.h"
#include "graphics/JpegDecoder.h"
#include "graphics/Picture.h"
#include "graphics/PictureDownload.h"
#include "graphics/PngDecoder.h"
#include "support/PasswordScramble.h"
#include "support/SettingsStore.h"

using namespace vantorel;
using namespace vantorel::fixtures;

namespace {

// Copies Width x Height words from Bits(), row after row, for comparison with an expected list.
std::vector<TColor32> PixelsOf(const TBitmap32& s) {
    return std::vector<TColor32>(s.Bits(), s.Bits() + size_t(s.Width()) * s.Height());
}

// Formats pixels as eight-digit hex words, so a failed comparison prints readable colours instead
// of decimal numbers.
std::string Hex(const std::vector<TColor32>& pixels) {
    std::string out;
    char buf[12];
    for (TColor32 p : pixels) {
        snprintf(buf, sizeof buf, "%08X ", p);
        out += buf;
    }
    return out;
}

// True when each of the four byte channels, alpha included, differs by at most tolerance.
bool Near(TColor32 a, TColor32 b, int tolerance) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// VANTOREL_TEST_DATA comes from the build's compile definitions.
const std::string kDataDir = std::string(VANTOREL_TEST_DATA) + "/pictures";

void WriteBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

class TempDir {
public:
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder. It edits its
    // argument, hence the writable array.
    TempDir() {
        char pattern[] = "/tmp/vantorel-picture-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    // Removes the folder and everything the test wrote into it.
    ~TempDir() { std::filesystem::remove_all(path_); }
    // dir / "name" gives the full path of a file inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A 3 x 2 picture with every kind of alpha.
const std::vector<TColor32> kRgba = {0xFFFF0000, 0x8000FF00, 0x000000FF,
                                     0x280A141E, 0xFFFFFFFF, 0xFF000000};

} // namespace

// ---------------------------------------------------------------------------------------------
// PNG

TEST(PicturePng, EveryColourTypeAndDepth) {
    // Key colour for the tRNS chunk of the RGB cases. The pixel equal to it, pure blue, is
    // expected with alpha zero but its colour kept (0x000000FF).
    png_color_16 key{};
    key.red = 0;
    key.green = 0;
    key.blue = 255;
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<TColor32> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"rgba8", RgbaPng(3, 2, kRgba), kRgba});
    {
        PngSpec s;
        s.Width = 3, s.Height = 2, s.ColorType = PNG_COLOR_TYPE_RGB;
        s.Rows = {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {10, 20, 30, 255, 255, 255, 0, 0, 0}};
        cases.push_back(
            {"rgb8", s, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E, 0xFFFFFFFF, 0xFF000000}});
        s.KeyColor = &key; // pure blue is the transparent key
        cases.push_back({"rgb8-key",
                         s,
                         {0xFFFF0000, 0xFF00FF00, 0x000000FF, 0xFF0A141E, 0xFFFFFFFF, 0xFF000000}});
    }
    {
        PngSpec s;
        s.Width = 3, s.Height = 2, s.ColorType = PNG_COLOR_TYPE_PALETTE;
        s.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
        // Only indices 0 and 1 get alpha entries. Indices 2 and 3 lie past the end of that list
        // and are expected opaque.
        s.PaletteAlpha = {255, 128};
        s.Rows = {{0, 1, 2}, {3, 1, 0}};
        std::vector<TColor32> expected = {0xFFFF0000, 0x8000FF00, 0xFF0000FF,
                                          0xFF090909, 0x8000FF00, 0xFFFF0000};
        cases.push_back({"palette8", s, expected});
        s.BitDepth = 2;
        // At two bits a pixel, 0b00011000 holds indices 0, 1, 2 and 0b11010000 holds 3, 1, 0, each
        // row padded to a whole byte.
        s.Rows = {{0b00011000}, {0b11010000}};
        cases.push_back({"palette2", s, expected});
    }
    {
        PngSpec s;
        s.Width = 3, s.Height = 2, s.ColorType = PNG_COLOR_TYPE_GRAY;
        s.Rows = {{0, 128, 255}, {1, 2, 3}};
        cases.push_back(
            {"grey8", s, {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF010101, 0xFF020202, 0xFF030303}});
        s.BitDepth = 1;
        // At one bit a pixel, 1 is white and 0 is black, so 0b101 gives white, black, white.
        s.Rows = {{0b10100000}, {0b01000000}};
        cases.push_back(
            {"grey1", s, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}});
        s.BitDepth = 16;
        // Sixteen-bit samples are stored high byte first. Each pair repeats its byte, so 0x8080 is
        // expected to come out as 0x80.
        s.Rows = {{0, 0, 0x80, 0x80, 0xFF, 0xFF}, {0x01, 0x01, 0x02, 0x02, 0x03, 0x03}};
        cases.push_back({"grey16",
                         s,
                         {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF010101, 0xFF020202, 0xFF030303}});
    }
    {
        PngSpec s;
        s.Width = 3, s.Height = 2, s.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        // Pairs are grey then alpha. (255, 0) is expected as 0x00FFFFFF, so a clear pixel keeps
        // its grey instead of being premultiplied.
        s.Rows = {{0, 255, 128, 128, 255, 0}, {1, 1, 2, 2, 3, 3}};
        cases.push_back({"grey-alpha8",
                         s,
                         {0xFF000000, 0x80808080, 0x00FFFFFF, 0x01010101, 0x02020202, 0x03030303}});
    }
    {
        PngSpec s = RgbaPng(3, 2, kRgba);
        s.BitDepth = 16;
        for (Bytes& row : s.Rows) {
            Bytes wide;
            for (uint8_t v : row) wide.insert(wide.end(), {v, v}); // v * 257
            row = wide;
        }
        cases.push_back({"rgba16", s, kRgba});
    }
    for (const Case& c : cases) {
        TBitmap32 surface;
        // Each spec is written through libpng and decoded back, and every case must give a 3 x 2
        // surface.
        ASSERT_TRUE(DecodePng(MakePng(c.spec), surface)) << c.name;
        ASSERT_EQ(surface.Width(), 3) << c.name;
        ASSERT_EQ(surface.Height(), 2) << c.name;
        EXPECT_EQ(Hex(PixelsOf(surface)), Hex(c.expected)) << c.name;
    }
}

TEST(PicturePng, InterlacedDecodesLikePlain) {
    std::vector<TColor32> pattern;
    // 11 x 9 is not a multiple of the 8 x 8 Adam7 block, so several passes hold partial rows and
    // columns.
    for (int i = 0; i < 11 * 9; ++i) pattern.push_back(Color32(i * 2, 255 - i, i * 7, 255 - i));
    PngSpec plain = RgbaPng(11, 9, pattern);
    PngSpec interlaced = plain;
    interlaced.Interlace = true;
    TBitmap32 a, b;
    ASSERT_TRUE(DecodePng(MakePng(plain), a));
    ASSERT_TRUE(DecodePng(MakePng(interlaced), b));
    EXPECT_EQ(PixelsOf(a), pattern);
    EXPECT_EQ(PixelsOf(b), pattern);
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST(PictureJpeg, ColourGreyAndCmyk) {
    // 16 x 16 in four 8 x 8 blocks: red, blue / green, white.
    const TColor32 quadrant[4] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFFFFFF};
    Bytes rgb, grey, cmyk;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            TColor32 c = quadrant[(y / 8) * 2 + x / 8];
            int r = RedComponent(c), g = GreenComponent(c), b = BlueComponent(c);
            rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
            // The grey quadrants are 0, 64, 128 and 192, from top-left to bottom-right.
            grey.push_back(uint8_t((y / 8) * 128 + (x / 8) * 64));
            // Adobe CMYK is stored inverted: 255 - ink.
            int k = 255 - std::max({r, g, b});
            // Red (255, 0, 0) gives k = 0 and inks 0, 255, 255, stored inverted as 255, 0, 0, 255.
            // White gives zero inks and stores 255 in every channel.
            auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
            cmyk.insert(cmyk.end(), {uint8_t(255 - ink(r)), uint8_t(255 - ink(g)),
                                     uint8_t(255 - ink(b)), uint8_t(255 - k)});
        }
    struct Case {
        const char* name;
        Bytes data;
        std::function<TColor32(int, int)> expected;
    } cases[] = {
        {"rgb", MakeJpeg(16, 16, 3, rgb),
         [&](int x, int y) { return quadrant[(y / 8) * 2 + x / 8]; }},
        {"progressive", MakeJpeg(16, 16, 3, rgb, true),
         [&](int x, int y) { return quadrant[(y / 8) * 2 + x / 8]; }},
        {"grey", MakeJpeg(16, 16, 1, grey),
         [](int x, int y) {
             int v = (y / 8) * 128 + (x / 8) * 64;
             return Color32(v, v, v);
         }},
        {"cmyk", MakeJpeg(16, 16, 4, cmyk),
         [&](int x, int y) { return quadrant[(y / 8) * 2 + x / 8]; }},
    };
    for (const Case& c : cases) {
        TBitmap32 surface;
        ASSERT_TRUE(DecodeJpeg(c.data, surface)) << c.name;
        ASSERT_EQ(surface.Width(), 16);
        ASSERT_EQ(surface.Height(), 16);
        // Samples sit at the middle of each 8 x 8 block, away from block edges. A tolerance of 12
        // per channel allows for lossy compression.
        for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}})
            EXPECT_TRUE(Near(*surface.PixelPtr(x, y), c.expected(x, y), 12))
                << c.name << " at " << x << "," << y << ": " << Hex({*surface.PixelPtr(x, y)});
    }
}

// ---------------------------------------------------------------------------------------------
// BMP and ICO

TEST(PictureBmp, HeadersDepthsAndCompressions) {
    // Colour words are 00RRGGBB, as DibSpec's palette expects.
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, w = 0xFFFFFF, k = 0;
    // Expected 3 x 2 picture, top row first.
    const std::vector<TColor32> rgbw = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                        0xFFFFFFFF, 0xFF000000, 0xFFFF0000};
    struct Case {
        const char* name;
        DibSpec spec;
        std::vector<TColor32> expected;
    };
    std::vector<Case> cases;
    // Rows bottom-up, each padded to 4 bytes.
    Bytes bgr24 = {255, 255, 255, 0, 0,   0, 0,   0, 255, 0, 0, 0,  // white black red
                   0,   0,   255, 0, 255, 0, 255, 0, 0,   0, 0, 0}; // red green blue
    // DibSpec fields in order: header size, width, height, bits, compression, palette, masks,
    // pixels.
    cases.push_back({"24 bit", {40, 3, 2, 24, 0, {}, {}, bgr24}, rgbw});
    cases.push_back({"core header", {12, 3, 2, 24, 0, {}, {}, bgr24}, rgbw});
    Bytes topDown = {0,   0,   255, 0, 255, 0, 255, 0, 0,   0, 0, 0,
                     255, 255, 255, 0, 0,   0, 0,   0, 255, 0, 0, 0};
    cases.push_back({"top-down", {40, 3, -2, 24, 0, {}, {}, topDown}, rgbw});
    // Bytes are blue, green, red, alpha. The alpha bytes 7 and 0 must be ignored, leaving every
    // pixel opaque.
    Bytes bgra32 = {255, 255, 255, 7, 0, 0,   0, 7, 0,   0, 255, 7,
                    0,   0,   255, 0, 0, 255, 0, 0, 255, 0, 0,   0};
    cases.push_back({"32 bit, alpha byte ignored", {40, 3, 2, 32, 0, {}, {}, bgra32}, rgbw});
    // Compression 3 with the masks inside a 124-byte header. The expected result is the same
    // opaque picture as the 24-bit case.
    cases.push_back({"V5 bit fields",
                     {124, 3, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, bgra32},
                     rgbw});
    // 16 bit 5-5-5 and 5-6-5 bit fields.
    Bytes p555 = {0xFF, 0x7F, 0,    0,    0x00, 0x7C, 0, 0, // white black red (+2 padding)
                  0x00, 0x7C, 0xE0, 0x03, 0x1F, 0,    0, 0};
    // In 5-5-5, white is 0x7FFF, red 0x7C00, green 0x03E0 and blue 0x001F, stored low byte first.
    // Each three-pixel row takes 6 bytes plus 2 of padding.
    cases.push_back({"16 bit 555", {40, 3, 2, 16, 0, {}, {}, p555}, rgbw});
    // 5-6-5 uses compression 3, with the three masks written after the 40-byte header. White is
    // 0xFFFF, red 0xF800 and green 0x07E0.
    Bytes p565 = {0xFF, 0xFF, 0, 0, 0x00, 0xF8, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0, 0, 0};
    cases.push_back({"16 bit 565", {40, 3, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, p565}, rgbw});
    // Palettes: index 4 in a four-colour palette is out of range and reads black.
    cases.push_back({"8 bit",
                     {40, 3, 2, 8, 0, {r, g, b, w}, {}, {3, 4, 0, 0, 0, 1, 2, 0}},
                     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000}});
    // Bottom row first. In the 8-bit case, {3, 4, 0} gives white, out-of-range black and red. Here
    // 0x34, 0x00 packs indices 3, 4, 0 two to a byte, high nibble first, and index 4 is black in
    // this five-colour palette.
    cases.push_back({"4 bit",
                     {40, 3, 2, 4, 0, {r, g, b, w, k}, {}, {0x34, 0x00, 0, 0, 0x01, 0x20, 0, 0}},
                     rgbw});
    // The palette is black then white. The bottom row 0b010 gives black, white, black and the top
    // row 0b101 gives white, black, white.
    cases.push_back({"1 bit",
                     {40, 3, 2, 1, 0, {k, w}, {}, {0b01000000, 0, 0, 0, 0b10100000, 0, 0, 0}},
                     {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}});
    // RLE8: a run of two reds, end of line; a literal white black red (padded), end of bitmap.
    cases.push_back({"rle8",
                     {40, 3, 2, 8, 1, {r, g, b, w, k}, {}, {2, 0, 0, 0, 0, 3, 3, 4, 0, 0, 0, 1}},
                     {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF000000}});
    // RLE8 with a move: skipped pixels stay black.
    cases.push_back({"rle8 delta",
                     {40, 3, 2, 8, 1, {r, g, b, w, k}, {}, {0, 2, 1, 1, 1, 2, 0, 1}},
                     {0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}});
    // RLE4: three pixels alternating red and green, end of line, literal blue white blue.
    cases.push_back({"rle4",
                     {40, 3, 2, 4, 2, {r, g, b, w}, {}, {3, 0x01, 0, 0, 0, 3, 0x23, 0x20, 0, 1}},
                     {0xFF0000FF, 0xFFFFFFFF, 0xFF0000FF, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000}});
    // In the RLE cases a pixel never written stays black. The rle8 bottom row gets two reds, and
    // its third pixel stays black. In rle8 delta, 0, 2, 1, 1 moves one right and one up, so the
    // single blue run lands at (1, 0) of the top row.
    for (const Case& c : cases) {
        TBitmap32 surface;
        ASSERT_TRUE(DecodeBmp(MakeBmp(c.spec), surface)) << c.name;
        ASSERT_EQ(surface.Width(), 3) << c.name;
        ASSERT_EQ(surface.Height(), 2) << c.name;
        EXPECT_EQ(Hex(PixelsOf(surface)), Hex(c.expected)) << c.name;
    }
}

TEST(PictureIco, ImagesWithAlphaMaskAndPng) {
    // 2 x 2, 32 bit with its own alpha (rows bottom-up), then an empty AND mask.
    Bytes alphaPixels = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 255};
    // Appends the AND mask: two rows of one bit a pixel, each padded to 4 bytes, all zero. The DIB
    // height of 4 counts the colour rows plus the mask rows of this 2 x 2 image.
    alphaPixels.resize(alphaPixels.size() + 8, 0);
    // Expected from these bytes, top row first: blue at alpha 0 (0x000000FF), white, opaque red,
    // then green at alpha 128.
    Bytes withAlpha = MakeDib({40, 2, 4, 32, 0, {}, {}, alphaPixels});
    // 24 bit (blue, white over red, green) with an AND mask hiding the top-left pixel.
    Bytes maskedPixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    // Mask rows run bottom-up. 0x80 in the second row sets the bit of the top-left pixel, which is
    // expected as 0x00000000.
    maskedPixels.insert(maskedPixels.end(), {0, 0, 0, 0, 0x80, 0, 0, 0});
    Bytes masked = MakeDib({40, 2, 4, 24, 0, {}, {}, maskedPixels});
    // 32 bit whose alpha is all zero: the AND mask decides.
    Bytes zeroAlpha = {0, 0, 255, 0, 0,    0, 255, 0, 0, 0, 255, 0,
                       0, 0, 255, 0, 0x40, 0, 0,   0, 0, 0, 0,   0};
    // All four pixels are red at alpha 0, so the colours come out opaque except where mask byte
    // 0x40 marks the second pixel of the bottom row.
    Bytes noAlpha = MakeDib({40, 2, 4, 32, 0, {}, {}, zeroAlpha});
    Bytes png = MakePng(RgbaPng(1, 1, {0x80123456}));

    TBitmap32Collection images;
    // Directory sizes are 2, 2, 2 and 1. The fourth image is a whole PNG file, stored as it is.
    ASSERT_TRUE(DecodeIco(MakeIco({withAlpha, masked, noAlpha, png}, {2, 2, 2, 1}), images));
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(Hex(PixelsOf(images[0])), Hex({0x000000FF, 0xFFFFFFFF, 0xFFFF0000, 0x8000FF00}));
    EXPECT_EQ(Hex(PixelsOf(images[1])), Hex({0x00000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}));
    EXPECT_EQ(Hex(PixelsOf(images[2])), Hex({0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0x00000000}));
    EXPECT_EQ(Hex(PixelsOf(images[3])), Hex({0x80123456}));

    // The loader shows the first image.
    TempDir dir;
    // The first image of this icon is the masked one, so the loaded surface must equal images[1]
    // above.
    WriteBytes(dir / "icon.ico", MakeIco({masked, png}, {2, 1}));
    TBitmap32 surface;
    ASSERT_TRUE(LoadPictureFile(dir / "icon.ico", surface));
    EXPECT_EQ(PixelsOf(surface), PixelsOf(images[1]));
}

// ---------------------------------------------------------------------------------------------
// GIF

namespace {

const std::vector<GifColorType> kGifPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
// T is clear black, expected wherever nothing is drawn or a transparent index shows.
constexpr TColor32 R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0x00000000;

// Four frames on a 4 x 4 screen, one of each disposal.
std::vector<GifFrameSpec> DisposalFrames() {
    // GifFrameSpec fields in order: left, top, width, height, disposal, transparent index (-1 for
    // none), interlace, indices, local map.
    std::vector<GifFrameSpec> f(4);
    f[0] = {0, 0, 4, 4, 1, -1, false, Bytes(16, 1), {}}; // red, kept
    f[1] = {1, 1, 2, 2, 2, -1, false, Bytes(4, 2), {}};  // green square, then cleared
    f[2] = {2, 0, 2, 1, 3, 0, false, {3, 0}, {}};        // blue + a transparent pixel, undone
    f[3] = {3, 3, 1, 1, 0, -1, false, {2}, {}};          // green corner
    return f;
}

} // namespace

TEST(PictureGif, FirstFrameOnTheScreen) {
    // A 2 x 1 frame at (1, 1) on a 4 x 2 screen, holding blue then index 0, with 0 marked
    // transparent. Everything outside the frame stays clear.
    std::vector<GifFrameSpec> frames = {{1, 1, 2, 1, 0, 0, false, {3, 0}, {}}};
    TBitmap32 surface;
    ASSERT_TRUE(DecodeGif(MakeGif(4, 2, kGifPalette, frames), surface));
    EXPECT_EQ(Hex(PixelsOf(surface)), Hex({T, T, T, T, T, B, T, T}));
    // A local palette wins over the global one.
    frames[0].LocalMap = {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {7, 8, 9}};
    ASSERT_TRUE(DecodeGif(MakeGif(4, 2, kGifPalette, frames), surface));
    // Index 3 of the local map is {7, 8, 9}.
    EXPECT_EQ(*surface.PixelPtr(1, 1), 0xFF070809u);
}

TEST(PictureGif, FramesFollowTheDisposalRules) {
    TBitmap32Collection frames;
    Bytes gif = MakeGif(4, 4, kGifPalette, DisposalFrames());
    ASSERT_TRUE(DecodeGifFrames(gif, frames));
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<TColor32> expected[4] = {
        {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R},
        {R, R, R, R, R, G, G, R, R, G, G, R, R, R, R, R},
        // The green square's area is cleared; the transparent pixel keeps what was there.
        {R, R, B, R, R, T, T, R, R, T, T, R, R, R, R, R},
        // The blue frame is undone: back to the picture before it.
        {R, R, R, R, R, T, T, R, R, T, T, R, R, R, R, G},
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Hex(PixelsOf(frames[i])), Hex(expected[i])) << i;
    // CountGifFrames stops at its limit: 4 frames under a limit of 100, but 2 under a limit of 2.
    EXPECT_EQ(CountGifFrames(gif, 100), 4);
    EXPECT_EQ(CountGifFrames(gif, 2), 2);

    // Without the trailer byte the frames are all still there; cut inside the last frame the
    // file is damaged.
    ASSERT_TRUE(DecodeGifFrames(MakeGif(4, 4, kGifPalette, DisposalFrames(), false), frames));
    EXPECT_EQ(frames.size(), 4u);
    // Dropping two bytes removes the trailer and the last byte of the final frame. The failure
    // must also leave the list empty.
    EXPECT_FALSE(DecodeGifFrames(std::span(gif).first(gif.size() - 2), frames));
    EXPECT_TRUE(frames.empty());

    // A frame wholly off the screen draws nothing and clears nothing.
    std::vector<GifFrameSpec> offScreen = {
        DisposalFrames()[0], {9, 9, 2, 2, 2, -1, false, Bytes(4, 2), {}}, DisposalFrames()[3]};
    // The middle frame at (9, 9) lies wholly outside the 4 x 4 screen. Frame 1 must stay all red,
    // and its disposal 2 must not clear the red under frame 2.
    ASSERT_TRUE(DecodeGifFrames(MakeGif(4, 4, kGifPalette, offScreen), frames));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(PixelsOf(frames[1]), std::vector<TColor32>(16, R));
    EXPECT_EQ(*frames[2].PixelPtr(0, 0), R);
}

TEST(PictureGif, InterlacedRowsLandInPlace) {
    GifFrameSpec frame{0, 0, 2, 9, 0, -1, true, {}, {}};
    // Row y holds index y % 4 in both columns, so a row written to the wrong place shows the wrong
    // colour.
    for (int y = 0; y < 9; ++y) frame.Indices.insert(frame.Indices.end(), 2, uint8_t(y % 4));
    TBitmap32 surface;
    ASSERT_TRUE(DecodeGif(MakeGif(2, 9, kGifPalette, {frame}), surface));
    // Index 0 is expected as opaque black, since this frame has no transparent index.
    const TColor32 byIndex[] = {0xFF000000, R, G, B};
    for (int y = 0; y < 9; ++y) EXPECT_EQ(*surface.PixelPtr(1, y), byIndex[y % 4]) << y;
}

TEST(PictureGif, AnimatedFilesAndFrameLists) {
    TempDir dir;
    WriteBytes(dir / "anim.gif", MakeGif(4, 4, kGifPalette, DisposalFrames()));
    WriteBytes(dir / "still.gif", MakeGif(4, 4, kGifPalette, {DisposalFrames()[0]}));
    WriteBytes(dir / "still.png", MakePng(RgbaPng(1, 1, {0xFF000000})));
    // The four-frame file counts as animated. A single frame, a PNG and a missing file do not.
    EXPECT_TRUE(IsAnimatedGif(dir / "anim.gif"));
    EXPECT_FALSE(IsAnimatedGif(dir / "still.gif"));
    EXPECT_FALSE(IsAnimatedGif(dir / "still.png"));
    EXPECT_FALSE(IsAnimatedGif(dir / "missing.gif"));

    TBitmap32Collection frames;
    EXPECT_TRUE(LoadGifFrames(dir / "anim.gif", frames));
    EXPECT_EQ(frames.size(), 4u);
    // A failed load must also empty the list filled just before.
    EXPECT_FALSE(LoadGifFrames(dir / "missing.gif", frames));
    EXPECT_TRUE(frames.empty());

    // Loading the file shows the first frame.
    TBitmap32 surface;
    ASSERT_TRUE(LoadPictureFile(dir / "anim.gif", surface));
    EXPECT_EQ(PixelsOf(surface), std::vector<TColor32>(16, R));
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile data

namespace {

struct Fixture {
    const char* name;
    Bytes data;
    bool (*decode)(std::span<const uint8_t>, TBitmap32&);
    size_t intactPrefix; // prefixes at least this long still decode (GIF: the first frame)
};

// The list decoders with the surface answer of the others: their first picture, or nothing.
bool DecodeIcoFirst(std::span<const uint8_t> data, TBitmap32& surface) {
    // Copies the first image only when decoding succeeded, and leaves an empty surface otherwise,
    // like the single-picture decoders.
    TBitmap32Collection images;
    bool ok = DecodeIco(data, images);
    surface = ok ? images[0] : TBitmap32();
    return ok;
}

bool DecodeGifAll(std::span<const uint8_t> data, TBitmap32& surface) {
    TBitmap32Collection frames;
    bool ok = DecodeGifFrames(data, frames);
    surface = ok ? frames[0] : TBitmap32();
    return ok;
}

std::vector<Fixture> Fixtures() {
    std::vector<TColor32> pattern;
    for (int i = 0; i < 20 * 12; ++i) pattern.push_back(Color32(i, i * 3, i * 5, 255 - i));
    Bytes rgb(24 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    Bytes bmpPixels(4 * 5 * 3, 0x55);
    Bytes gif = MakeGif(4, 4, kGifPalette, DisposalFrames());
    // A file with just the first frame and no trailer. Its length is the shortest prefix of the
    // full GIF that still holds a whole first frame.
    Bytes firstFrameOnly = MakeGif(4, 4, kGifPalette, {DisposalFrames()[0]}, false);
    return {
        {"png", MakePng(RgbaPng(20, 12, pattern)), DecodePng, 0},
        {"jpeg", MakeJpeg(24, 16, 3, rgb), DecodeJpeg, 0},
        {"progressive jpeg", MakeJpeg(24, 16, 3, rgb, true), DecodeJpeg, 0},
        {"bmp", MakeBmp({40, 4, 5, 24, 0, {}, {}, bmpPixels}), DecodeBmp, 0},
        {"bmp rle8",
         MakeBmp({40, 3, 2, 8, 1, {0xFF, 0xFF00}, {}, {2, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0, 1}}),
         DecodeBmp, 0},
        {"ico", MakeIco({MakeDib({40, 2, 4, 32, 0, {}, {}, Bytes(24, 0x80)})}, {2}), DecodeIcoFirst,
         0},
        {"gif first frame", gif, DecodeGif, firstFrameOnly.size()},
        {"gif frames", gif, DecodeGifAll, firstFrameOnly.size()},
    };
}

} // namespace

TEST(PictureDamage, TruncatedFilesFail) {
    for (const Fixture& f : Fixtures()) {
        TBitmap32 surface;
        ASSERT_TRUE(f.decode(f.data, surface)) << f.name;
        // For most fixtures every proper prefix must fail. For the GIFs only prefixes shorter than
        // intactPrefix must fail.
        size_t limit = f.intactPrefix ? f.intactPrefix : f.data.size();
        for (size_t n = 0; n < limit; ++n) {
            // The surface gets a size before each decode, so the test sees the decoder empty it on
            // failure.
            surface.SetSize(3, 3);
            EXPECT_FALSE(f.decode(std::span(f.data).first(n), surface))
                << f.name << " cut at " << n;
            EXPECT_TRUE(surface.Empty()) << f.name << " cut at " << n;
        }
    }
}

TEST(PictureDamage, CorruptBytesNeverCrash) {
    // Every byte of every fixture set to a few hostile values: the decode may succeed or fail,
    // but must come back with a consistent surface.
    for (const Fixture& f : Fixtures()) {
        for (size_t i = 0; i < f.data.size(); ++i) {
            // Each byte in turn is set to 0x00, 0xFF and its own value XOR 0x55, one change at a
            // time.
            for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(f.data[i] ^ 0x55)}) {
                Bytes data = f.data;
                data[i] = v;
                TBitmap32 surface;
                // A decode may fail, but a success must never come back with an empty surface.
                if (f.decode(data, surface)) {
                    EXPECT_FALSE(surface.Empty()) << f.name << " byte " << i;
                }
            }
        }
    }
}

TEST(PictureDamage, AbsurdSizesAreRefused) {
    // PNG: a header far beyond the bounds, and one within them that the file cannot hold.
    PngSpec tiny = RgbaPng(1, 1, {0xFF000000});
    Bytes png = MakePng(tiny);
    auto withIhdrSize = [&](uint32_t w, uint32_t h) {
        Bytes data = png;
        // IHDR data comes after the 8-byte signature, the 4-byte length and the type, so width
        // starts at byte 16 and height at 20, both big-endian.
        for (int i = 0; i < 4; ++i) data[16 + i] = uint8_t(w >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) data[20 + i] = uint8_t(h >> (24 - 8 * i));
        // The CRC covers the chunk type and 13 data bytes starting at byte 12, and is stored at
        // byte 29. Recomputing it means a refusal comes from the size, not from a bad checksum.
        uint32_t crc = uint32_t(crc32(0, data.data() + 12, 17));
        for (int i = 0; i < 4; ++i) data[29 + i] = uint8_t(crc >> (24 - 8 * i));
        return data;
    };
    // JPEG: the frame header's height and width.
    Bytes rgb(8 * 8 * 3, 100);
    Bytes jpeg = MakeJpeg(8, 8, 3, rgb);
    auto withSofSize = [&](unsigned w, unsigned h) {
        Bytes data = jpeg;
        // Finds the baseline frame marker FF C0. A 2-byte length and a 1-byte precision follow it,
        // then height and width, each big-endian.
        for (size_t i = 2; i + 8 < data.size(); ++i)
            if (data[i] == 0xFF && data[i + 1] == 0xC0) {
                data[i + 5] = uint8_t(h >> 8), data[i + 6] = uint8_t(h);
                data[i + 7] = uint8_t(w >> 8), data[i + 8] = uint8_t(w);
                break;
            }
        return data;
    };
    // GIF: the screen, or one frame.
    GifFrameSpec one{0, 0, 1, 1, 0, -1, false, {1}, {}};
    Bytes gif = MakeGif(1, 1, kGifPalette, {one});
    Bytes hugeScreen = gif;
    // The screen width and height follow the 6-byte signature at bytes 6 to 9, little-endian, so
    // four 0xFF bytes give 65535 x 65535.
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;
    Bytes hugeFrame = MakeGif(1, 1, kGifPalette, {one});
    // The search starts after the 13-byte header and screen descriptor and the 12-byte global
    // palette of four colours, so a palette byte cannot be mistaken for the separator.
    for (size_t i = 13 + 12; i + 9 < hugeFrame.size(); ++i)
        if (hugeFrame[i] == 0x2C) { // image separator: width and height follow left and top
            hugeFrame[i + 5] = hugeFrame[i + 6] = hugeFrame[i + 7] = hugeFrame[i + 8] = 0xFF;
            break;
        }
    struct Case {
        const char* name;
        Bytes data;
        bool (*decode)(std::span<const uint8_t>, TBitmap32&);
    } cases[] = {
        {"png 1000000 x 1000000", withIhdrSize(1000000, 1000000), DecodePng},
        {"png 5000 x 5000 in 70 bytes", withIhdrSize(5000, 5000), DecodePng},
        {"png 0 x 5", withIhdrSize(0, 5), DecodePng},
        {"jpeg 65000 x 65000", withSofSize(65000, 65000), DecodeJpeg},
        {"jpeg 0 wide", withSofSize(0, 8), DecodeJpeg},
        {"bmp 100000 x 100000", MakeBmp({40, 100000, 100000, 24, 0, {}, {}, {}}), DecodeBmp},
        {"bmp 5000 x 5000 without pixels", MakeBmp({40, 5000, 5000, 24, 0, {}, {}, {}}), DecodeBmp},
        {"bmp top-down minimum height", MakeBmp({40, 1, INT32_MIN, 24, 0, {}, {}, {}}), DecodeBmp},
        {"bmp 0 wide", MakeBmp({40, 0, 2, 24, 0, {}, {}, Bytes(8)}), DecodeBmp},
        {"gif screen 65535 x 65535", hugeScreen, DecodeGif},
        {"gif frame 65535 x 65535", hugeFrame, DecodeGif},
    };
    // Each edited file must fail and come back with an empty surface.
    for (const Case& c : cases) {
        TBitmap32 surface;
        EXPECT_FALSE(c.decode(c.data, surface)) << c.name;
        EXPECT_TRUE(surface.Empty()) << c.name;
    }
    // The same files with sane sizes decode: the edits above are what is refused.
    TBitmap32 surface;
    EXPECT_TRUE(DecodePng(withIhdrSize(1, 1), surface));
    EXPECT_TRUE(DecodeJpeg(withSofSize(8, 8), surface));
    EXPECT_TRUE(DecodeGif(gif, surface));

    // An icon whose bitmap claims a huge size, and a directory pointing outside the file.
    TBitmap32Collection images;
    // The bitmap claims 100000 x 200000 pixels while holding only 64 bytes.
    EXPECT_FALSE(
        DecodeIco(MakeIco({MakeDib({40, 100000, 200000, 32, 0, {}, {}, Bytes(64)})}, {0}), images));
    // The entry's offset field starts at byte 18: the 6-byte header plus 12 bytes into the entry.
    // The file is 22 + 40 = 62 bytes long, so an offset of 255 points beyond it.
    Bytes outside = MakeIco({Bytes(40, 0)}, {1});
    outside[18] = 0xFF; // the offset's low byte: far past the end
    EXPECT_FALSE(DecodeIco(outside, images));
    EXPECT_TRUE(images.empty());
}

// ---------------------------------------------------------------------------------------------
// The loader

TEST(PictureLoad, FilesByTheirExtension) {
    TempDir dir;
    Bytes png = MakePng(RgbaPng(3, 2, kRgba));
    Bytes bmp = MakeBmp({40, 1, 1, 24, 0, {}, {}, {0, 0, 255, 0}});
    WriteBytes(dir / "a.png", png);
    WriteBytes(dir / "UPPER.PNG", png);
    // A bitmap under a .png name and a PNG under a .bmp name must both decode from their contents,
    // while a PNG under a .jpg name must fail.
    WriteBytes(dir / "bitmap-named.png", bmp);
    WriteBytes(dir / "png-named.bmp", png);
    WriteBytes(dir / "b.bmp", bmp);
    WriteBytes(dir / "c.jpeg", MakeJpeg(8, 8, 1, Bytes(64, 200)));
    WriteBytes(dir / "d.jpg", MakeJpeg(8, 8, 1, Bytes(64, 200)));
    WriteBytes(dir / "png.txt", png);
    WriteBytes(dir / "noextension", png);
    WriteBytes(dir / "broken.png", Bytes(png.begin(), png.begin() + 40));
    WriteBytes(dir / "png-named.jpg", png);
    std::filesystem::create_directory(dir / "folder.png");
    // Opening a named pipe for reading blocks until a writer appears, so LoadPicture must refuse
    // it instead of opening it.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);

    struct Case {
        std::string path;
        bool ok;
        int width;
    } cases[] = {
        {dir / "a.png", true, 3},
        {dir / "UPPER.PNG", true, 3},
        {dir / "bitmap-named.png", true, 1},
        {dir / "png-named.bmp", true, 3},
        {dir / "b.bmp", true, 1},
        {dir / "c.jpeg", true, 8},
        {dir / "d.jpg", true, 8},
        {dir / "png.txt", false, 0},
        {dir / "noextension", false, 0},
        {dir / "broken.png", false, 0},
        {dir / "png-named.jpg", false, 0}, // JPEG files go to the JPEG decoder only
        {dir / "missing.png", false, 0},
        {dir / "folder.png", false, 0},
        {dir / "fifo.png", false, 0}, // refused, not waited on
    };
    for (const Case& c : cases) {
        TBitmap32 surface;
        EXPECT_EQ(LoadPicture(c.path, surface), c.ok) << c.path;
        // A width of 0 is expected after every failed load.
        EXPECT_EQ(surface.Width(), c.width) << c.path;
    }
    // Backslashes are path separators.
    std::string windowsStyle = dir / "a.png";
    // Every '/' of the path becomes '\'.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    TBitmap32 surface;
    EXPECT_TRUE(LoadPicture(windowsStyle, surface));
    EXPECT_EQ(PixelsOf(surface), kRgba);
}

TEST(PictureLoad, FuzzSeedFilesAllLoad) {
    int count = 0;
    // Every regular file under the seeds folder, searched recursively, must load to a non-empty
    // surface. Subfolders themselves are skipped.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kDataDir + "/seeds")) {
        if (!entry.is_regular_file()) continue;
        TBitmap32 surface;
        EXPECT_TRUE(LoadPictureFile(entry.path().string(), surface)) << entry.path();
        EXPECT_FALSE(surface.Empty()) << entry.path();
        ++count;
    }
    // At least 15 files must be found, so a seed folder left empty cannot pass.
    EXPECT_GE(count, 15);
}

TEST(PictureLoad, SizedCroppedAndFitted) {
    TempDir dir;
    std::vector<TColor32> red100x50(100 * 50, 0xFFFF0000);
    WriteBytes(dir / "wide.png", MakePng(RgbaPng(100, 50, red100x50)));
    std::vector<TColor32> quarters;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            quarters.push_back(y < 2 ? (x < 2 ? R : G) : (x < 2 ? B : 0xFFFFFFFF));
    WriteBytes(dir / "quarters.png", MakePng(RgbaPng(4, 4, quarters)));

    // Fitted: 100 x 50 into 50 x 50 is 50 x 25, centred vertically, the rest 00FFFFFF.
    TBitmap32 surface;
    int pw = 0, ph = 0;
    // pw and ph receive the picture's own size, not the fitted one.
    ASSERT_TRUE(LoadPictureFitted(dir / "wide.png", surface, 50, 50, pw, ph));
    EXPECT_EQ(pw, 100);
    EXPECT_EQ(ph, 50);
    ASSERT_EQ(surface.Width(), 50);
    int redRows = 0;
    // Scaling by 50 / 100 gives 50 x 25. Centring offsets it by (50 - 25) / 2 = 12 rows, so rows
    // 12 to 36 are red and the others transparent white.
    for (int y = 0; y < 50; ++y) {
        TColor32 p = *surface.PixelPtr(25, y);
        if (p == 0xFFFF0000)
            ++redRows;
        else
            EXPECT_EQ(p, clTransparentWhite32) << y;
    }
    EXPECT_EQ(redRows, 25);
    EXPECT_EQ(*surface.PixelPtr(25, 12), 0xFFFF0000u);
    EXPECT_EQ(*surface.PixelPtr(25, 11), clTransparentWhite32);

    // Small pictures grow: 4 x 4 fitted into 8 x 16 is 8 x 8 in the middle.
    ASSERT_TRUE(LoadPictureFitted(dir / "quarters.png", surface, 8, 16, pw, ph));
    EXPECT_EQ(*surface.PixelPtr(0, 3), clTransparentWhite32);
    EXPECT_EQ(*surface.PixelPtr(0, 4), R);
    EXPECT_EQ(*surface.PixelPtr(7, 11), 0xFFFFFFFFu);
    EXPECT_EQ(*surface.PixelPtr(7, 12), clTransparentWhite32);

    // Cropped: larger target keeps the picture at the top-left unscaled, the rest 00FFFFFF.
    ASSERT_TRUE(LoadPictureSized(dir / "quarters.png", surface, 6, 3, true));
    EXPECT_EQ(Hex(PixelsOf(surface)),
              Hex({R, R, G, G, clTransparentWhite32, clTransparentWhite32, R, R, G, G,
                   clTransparentWhite32, clTransparentWhite32, B, B, 0xFFFFFFFF, 0xFFFFFFFF,
                   clTransparentWhite32, clTransparentWhite32}));
    // Stretched: the corners keep their colours.
    ASSERT_TRUE(LoadPictureSized(dir / "quarters.png", surface, 16, 16, false));
    EXPECT_EQ(*surface.PixelPtr(0, 0), R);
    EXPECT_EQ(*surface.PixelPtr(15, 0), G);
    EXPECT_EQ(*surface.PixelPtr(0, 15), B);
    EXPECT_EQ(*surface.PixelPtr(15, 15), 0xFFFFFFFFu);

    // A failed load still gives the cleared surface of the asked size.
    EXPECT_FALSE(LoadPictureSized(dir / "missing.png", surface, 5, 4, false));
    EXPECT_EQ(PixelsOf(surface), std::vector<TColor32>(20, clTransparentWhite32));
    // A failed fitted load reports 0 for the picture size, but still sizes the surface to the
    // target.
    EXPECT_FALSE(LoadPictureFitted(dir / "missing.png", surface, 5, 4, pw, ph));
    EXPECT_EQ(pw, 0);
    EXPECT_EQ(surface.Width(), 5);
    // And a zero-sized target is no error.
    EXPECT_TRUE(LoadPictureFitted(dir / "wide.png", surface, 0, 10, pw, ph));
    EXPECT_TRUE(surface.Empty());
}

// ---------------------------------------------------------------------------------------------
// Downloads from a server on 127.0.0.1

namespace {

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return instead of SIGPIPE, so a handler can stop once the client has
// gone.
bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Waits until the client hangs up, at most `ms`.
void WaitForHangUp(int fd, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[256];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // recv returning 0 or less after the socket reports readable means the peer closed the
        // connection or an error occurred.
        if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

// One connection at a time; each request goes to the handler with the socket.
class TestServer {
public:
    using Handler = std::function<void(const std::string& request, int fd)>;
    explicit TestServer(Handler handler) : handler_(std::move(handler)) {
        // The zeroed port lets the system choose a free loopback port, which getsockname then
        // reports.
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 8);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread starts at the end of the body, after every member it uses is initialised.
        thread_ = std::thread([this] { Run(); });
    }
    ~TestServer() {
        // Run checks stop_ between 50 ms polls, so join returns shortly after. The listening
        // socket is closed only once the thread has finished with it.
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The short timeout keeps the loop checking stop_ even when no client connects.
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char buf[4096];
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Reads until the blank line that ends the headers, 64 KiB, a closed connection, or 5
            // seconds. Any request body is not read.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
                   std::chrono::steady_clock::now() < until) {
                pollfd c{fd, POLLIN, 0};
                if (poll(&c, 1, 50) <= 0) continue;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            {
                // Requests() copies this list from the test thread while this thread appends,
                // hence the shared lock.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // The handler runs on the server thread, and the connection is closed as soon as it
            // returns, so clients are served one at a time.
            handler_(request, fd);
            close(fd);
        }
    }

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string PathOf(const std::string& request) {
    size_t a = request.find(' ');
    size_t b = request.find(' ', a + 1);
    // The request target is the text between the first two spaces of the request line, or "" when
    // either space is missing.
    return a == std::string::npos || b == std::string::npos ? "" : request.substr(a + 1, b - a - 1);
}

// A complete response carrying the body length and Connection: close.
std::string Ok(const Bytes& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body.begin(), body.end());
}

class PictureDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The user's own settings (a proxy, say) must not steer these downloads.
        static TempDir settingsDir;
        setenv("VANTOREL_SETTINGS", (settingsDir / "settings.ini").c_str(), 1);
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }

    void Serve(const std::string& request, int fd) {
        std::string path = PathOf(request);
        // Matches /pic.png with or without a query string.
        if (path == "/pic.png" || path.rfind("/pic.png?", 0) == 0) {
            SendAll(fd, Ok(png_));
        } else if (path == "/old.png") {
            // A relative redirect back to /pic.png.
            SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /pic.png\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/evil.png") {
            // A redirect to a file: address on the local disk.
            SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: "
                        "0\r\n\r\n");
        } else if (path == "/big.png") {
            // A 1 MiB body with its length declared up front.
            SendAll(fd, Ok(Bytes(1 << 20, 'x')));
        } else if (path == "/big-unsized.png") {
            SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // No declared length: up to 64 blocks of 16 KiB (1 MiB), stopping early once a send
            // fails because the client hung up.
            for (int i = 0; i < 64 && SendAll(fd, std::string(16384, 'x')); ++i) {
            }
        } else if (path == "/stall.png") {
            // Promises 1000 bytes, sends 10, then holds the connection open for up to 10 seconds
            // or until the client hangs up.
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
            WaitForHangUp(fd, 10000);
        } else if (path == "/pic.jpg") {
            SendAll(fd, Ok(MakeJpeg(8, 8, 1, Bytes(64, 50))));
        } else {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    // png_ is declared before server_, so it exists before the server thread can send it. server_
    // is destroyed first, so its thread is joined while png_ is still alive.
    Bytes png_ = MakePng(RgbaPng(3, 2, kRgba));
    TestServer server_{[this](const std::string& r, int fd) { Serve(r, fd); }};
};

} // namespace

TEST_F(PictureDownload, PicturesByAddress) {
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"/pic.png", true},     {"/old.png", true},      // redirect followed
        {"/pic.png?v=2", true},                          // the query is not part of the extension
        {"/pic.jpg", true},     {"/missing.png", false}, // 404
        {"/evil.png", false},                            // redirect away from the web refused
    };
    for (const Case& c : cases) {
        TBitmap32 surface;
        EXPECT_EQ(LoadPicture(server_.Url(c.path), surface), c.ok) << c.path;
        // The JPEG is a different picture, so only its success is checked.
        if (c.ok && c.path != "/pic.jpg") {
            EXPECT_EQ(PixelsOf(surface), kRgba) << c.path;
        }
    }
    // Addresses are recognised in any case.
    TBitmap32 surface;
    std::string upper = server_.Url("/pic.png");
    // "HTTP" replaces the first four characters, the scheme.
    upper.replace(0, 4, "HTTP");
    EXPECT_TRUE(LoadPicture(upper, surface));
}

TEST_F(PictureDownload, SizeCapAndTimeLimit) {
    TDownloadOptions options;
    options.MaxBytes = 64 * 1024;
    // A 64 KiB cap and a 400 ms limit, both far below what /big.png, /big-unsized.png and
    // /stall.png need.
    options.TimeoutMs = 400;
    Bytes data;
    EXPECT_TRUE(DownloadToMemory(server_.Url("/pic.png"), options, data));
    EXPECT_EQ(data, png_);
    // A declared 1 MiB body exceeds the cap, and the failure must leave data empty.
    EXPECT_FALSE(DownloadToMemory(server_.Url("/big.png"), options, data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(DownloadToMemory(server_.Url("/big-unsized.png"), options, data));
    EXPECT_TRUE(data.empty());
    // Only the time limit can end this download, since the server never sends the rest of the
    // promised 1000 bytes.
    EXPECT_FALSE(DownloadToMemory(server_.Url("/stall.png"), options, data));
    EXPECT_TRUE(data.empty());
    // Nothing listens on the port of a closed socket.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 obtains a free port. Closing the socket then leaves it unused.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    EXPECT_FALSE(DownloadToMemory(
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.png", options, data));
}

TEST_F(PictureDownload, ThroughTheProxyOfTheSettings) {
    Bytes png = png_;
    // The proxy answers every request with the picture, whatever host it names.
    TestServer proxy([&png](const std::string&, int fd) { SendAll(fd, Ok(png)); });
    TempDir dir;
    SettingsStore store(dir / "settings.ini");

    // Off by default: a direct request.
    EXPECT_FALSE(DownloadOptionsFromSettings(store).UseProxy);

    store.WriteBool("General", "UseProxy", true);
    // The spaces around the server name are expected to be trimmed.
    store.WriteString("General", "ProxyServer", " 127.0.0.1 ");
    store.WriteString("General", "ProxyPort", std::to_string(proxy.Port()));
    store.WriteString("General", "ProxyUsername", "meter");
    // The password is stored scrambled and must come back in clear in the options.
    store.WriteString("General", "ProxyPassword", PasswordScramble("s3cret"));
    TDownloadOptions options = DownloadOptionsFromSettings(store);
    EXPECT_TRUE(options.UseProxy);
    EXPECT_EQ(options.ProxyServer, "127.0.0.1");
    EXPECT_EQ(options.ProxyPassword, "s3cret");

    Bytes data;
    // A .invalid host never resolves, so success shows the request went through the proxy.
    ASSERT_TRUE(DownloadToMemory("http://pictures.invalid/pic.png", options, data));
    EXPECT_EQ(data, png);
    std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Through a proxy, the request line carries the absolute address instead of a path.
    EXPECT_EQ(requests[0].rfind("GET http://pictures.invalid/pic.png HTTP/1.1\r\n", 0), 0u)
        << requests[0];
    // "meter:s3cret" in base64.
    EXPECT_NE(requests[0].find("Proxy-Authorization: Basic bWV0ZXI6czNjcmV0\r\n"),
              std::string::npos)
        << requests[0];

    // A password that cannot be unscrambled reads as empty.
    store.WriteString("General", "ProxyPassword", "12|x|");
    EXPECT_EQ(DownloadOptionsFromSettings(store).ProxyPassword, "");
}

// Writes the fixtures above as files, one folder a decoder, for seeding the fuzz targets:
// VANTOREL_PICTURE_SEEDS_DIR=tests/data/pictures/seeds tests_graphics --gtest_filter=PictureSeeds*
TEST(PictureSeeds, Write) {
    const char* dir = std::getenv("VANTOREL_PICTURE_SEEDS_DIR");
    // Skipped unless the variable names the folder to write into.
    if (dir == nullptr) GTEST_SKIP() << "VANTOREL_PICTURE_SEEDS_DIR not set";
    std::vector<TColor32> pattern;
    for (int i = 0; i < 6 * 5; ++i)
        pattern.push_back(Color32(i * 8, 255 - i * 8, i * 3, 255 - i * 5));
    PngSpec interlaced = RgbaPng(6, 5, pattern);
    interlaced.Interlace = true;
    PngSpec palette;
    palette.Width = 3, palette.Height = 2, palette.ColorType = PNG_COLOR_TYPE_PALETTE;
    palette.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.PaletteAlpha = {255, 128};
    palette.Rows = {{0, 1, 2}, {2, 1, 0}};
    Bytes rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
    Bytes cmyk(8 * 8 * 4, 120);
    GifFrameSpec interlacedFrame{0, 0, 2, 9, 0, -1, true, Bytes(18, 2), {}};
    Bytes dibAlpha = MakeDib({40, 2, 4, 32, 0, {}, {}, Bytes(24, 0x80)});
    Bytes dibMask = MakeDib({40, 2, 4, 24, 0, {}, {}, Bytes(24, 0x0F)});
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    struct Seed {
        const char* folder;
        const char* name;
        Bytes data;
    } seeds[] = {
        {"png", "rgba.png", MakePng(RgbaPng(3, 2, kRgba))},
        {"png", "interlaced.png", MakePng(interlaced)},
        {"png", "palette.png", MakePng(palette)},
        {"jpeg", "rgb.jpg", MakeJpeg(16, 16, 3, rgb)},
        {"jpeg", "progressive.jpg", MakeJpeg(16, 16, 3, rgb, true)},
        {"jpeg", "grey.jpg", MakeJpeg(8, 8, 1, Bytes(64, 77))},
        {"jpeg", "cmyk.jpg", MakeJpeg(8, 8, 4, cmyk)},
        {"gif", "disposal.gif", MakeGif(4, 4, kGifPalette, DisposalFrames())},
        {"gif", "interlaced.gif", MakeGif(2, 9, kGifPalette, {interlacedFrame})},
        {"bmp", "rgb24.bmp", MakeBmp({40, 3, 2, 24, 0, {}, {}, Bytes(24, 0x33)})},
        {"bmp", "core.bmp", MakeBmp({12, 3, 2, 24, 0, {}, {}, Bytes(24, 0x44)})},
        {"bmp", "v5.bmp",
         MakeBmp({124, 2, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, Bytes(16, 0x55)})},
        {"bmp", "p565.bmp",
         MakeBmp({40, 2, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, Bytes(8, 0x66)})},
        {"bmp", "rle8.bmp",
         MakeBmp({40,
                  3,
                  2,
                  8,
                  1,
                  {r, g, b},
                  {},
                  {2, 0, 0, 0, 0, 3, 1, 2, 0, 0, 0, 2, 1, 0, 1, 1, 0, 1}})},
        {"bmp", "rle4.bmp",
         MakeBmp({40, 3, 2, 4, 2, {r, g, b}, {}, {3, 0x01, 0, 0, 0, 3, 0x21, 0x20, 0, 1}})},
        {"bmp", "pal1.bmp",
         MakeBmp({40, 3, 2, 1, 0, {0, 0xFFFFFF}, {}, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}})},
        {"ico", "mixed.ico",
         MakeIco({dibAlpha, dibMask, MakePng(RgbaPng(1, 1, {0x80123456}))}, {2, 2, 1})},
    };
    for (const Seed& s : seeds) {
        // Creates each format's folder as needed. Files already there are overwritten.
        std::filesystem::create_directories(std::string(dir) + "/" + s.folder);
        WriteBytes(std::string(dir) + "/" + s.folder + "/" + s.name, s.data);
    }
}
