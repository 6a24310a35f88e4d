// Text drawing with cached glyphs and picture decoding, the two costs of a text output's paint
// and of an image meter's reload.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/Bitmap32.h"
#include "graphics/PngDecoder.h"
#include "graphics/TextRenderer.h"

using namespace vantorel;

namespace {

const std::string kLine = "CPU 12.3%  RAM 1,234 MB  Up 3d 04:05:06 !"; // 40 characters

TFontSpec Font12(TFontQuality quality) {
    TFontSpec font;
    font.Name = "Tahoma"; // not installed: fontconfig's substitute, as on most desktops
    font.Size = 12;
    font.Color = clWhite32;
    font.Quality = quality;
    return font;
}

void BM_TextLine12pt(benchmark::State& state) {
    TBitmap32 surface(400, 24);
    surface.SetFont(Font12(TFontQuality(state.range(0))));
    surface.TabbedTextOut(0, 0, kLine, 8); // glyphs into the cache
    for (auto _ : state) {
        surface.Clear(0);
        surface.TabbedTextOut(1, 0, kLine, 8);
        benchmark::DoNotOptimize(surface.Bits());
    }
}
BENCHMARK(BM_TextLine12pt)
    ->Arg(fqDefault)
    ->Arg(fqNonAntialiased)
    ->Arg(fqClearType)
    ->Unit(benchmark::kMicrosecond);

void BM_TextExtent12pt(benchmark::State& state) {
    TBitmap32 surface;
    surface.SetFont(Font12(fqDefault));
    for (auto _ : state) benchmark::DoNotOptimize(surface.TabbedTextExtent(kLine, 8));
}
BENCHMARK(BM_TextExtent12pt)->Unit(benchmark::kMicrosecond);

// A 256 x 256 picture with smooth areas and noise, about as compressible as an icon or photo.
std::vector<uint8_t> MakePng256() {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            seed = seed * 1664525 + 1013904223;
            uint8_t* p = &rgba[(size_t(y) * 256 + x) * 4];
            p[0] = uint8_t(x + (seed >> 28));
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) + (seed >> 29));
            p[3] = uint8_t(x < 128 ? 255 : 255 - y / 2);
        }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 256;
    image.height = 256;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

void BM_DecodePng256(benchmark::State& state) {
    std::vector<uint8_t> png = MakePng256();
    TBitmap32 surface;
    for (auto _ : state) {
        if (!DecodePng(png, surface)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface.Bits());
    }
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_DecodePng256)->Unit(benchmark::kMillisecond);

} // namespace
