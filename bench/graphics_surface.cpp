// The drawing surface's hot paths: blended fills, premultiplying the frame, antialiased
// shapes and stretched composition.
#include <benchmark/benchmark.h>

#include <random>

#include "graphics/Bitmap32.h"
#include "graphics/ShapeHelpers.h"

using namespace vantorel;

namespace {

// Builds a surface with merge combine mode, cleared to the given background.
TBitmap32 MergeSurface(int width, int height, TColor32 background) {
    TBitmap32 s(width, height);
    s.CombineMode = cmMerge;
    s.Clear(background);
    return s;
}

// The seed is fixed at 1, so every run gets the same random words, with random values in all four
// bytes, alpha included.
TBitmap32 Noise(int width, int height) {
    TBitmap32 s(width, height);
    std::mt19937 rng(1);
    for (int i = 0; i < width * height; ++i) s.Bits()[i] = rng();
    return s;
}

// A 50 % colour merged over a half-transparent 400 x 300 surface.
void BM_MergeFill(benchmark::State& state) {
    // The 0x80 top byte is the half alpha named in the comment above, both for the background and
    // for the fill.
    TBitmap32 s = MergeSurface(400, 300, 0x80336699);
    for (auto _ : state) {
        // The fill changes the surface, so it is reset outside the timing. Without this, each pass
        // would blend over the previous result.
        state.PauseTiming();
        s.Clear(0x80336699);
        state.ResumeTiming();
        s.FillRectBlend(0, 0, 400, 300, 0x80FF8000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MergeFill)->Unit(benchmark::kMicrosecond);

// The same over a background of random colours and alphas.
void BM_MergeFillNoise(benchmark::State& state) {
    // The noise is copied into s untimed on each iteration, so every fill blends over the same
    // background.
    TBitmap32 background = Noise(400, 300);
    TBitmap32 s = MergeSurface(400, 300, 0);
    for (auto _ : state) {
        state.PauseTiming();
        background.DrawTo(s);
        state.ResumeTiming();
        s.FillRectBlend(0, 0, 400, 300, 0x80FF8000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MergeFillNoise)->Unit(benchmark::kMicrosecond);

void BM_PremultiplyAlpha(benchmark::State& state) {
    TBitmap32 source = Noise(400, 300);
    // The destination keeps its default combine mode, unlike the merge surfaces.
    TBitmap32 s(400, 300);
    for (auto _ : state) {
        state.PauseTiming();
        source.DrawTo(s);
        state.ResumeTiming();
        PremultiplyAlpha(s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PremultiplyAlpha)->Unit(benchmark::kMicrosecond);

// A 200 x 200 antialiased filled ellipse (style 5): opaque, then half transparent.
void BM_AntialiasedEllipse(benchmark::State& state) {
    // The benchmark argument is the colour: 0xFF3366CC opaque, 0x803366CC half transparent.
    TColor32 color = TColor32(state.range(0));
    TBitmap32 s = MergeSurface(400, 300, 0);
    // 100,50 to 300,250 is a 200 × 200 square centred in the 400 × 300 surface.
    TFixedRect rect = FixedRect(TRect{100, 50, 300, 250});
    for (auto _ : state) {
        state.PauseTiming();
        s.Clear(0);
        state.ResumeTiming();
        DrawEllipse(s, rect, 5, color);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AntialiasedEllipse)->Arg(0xFF3366CC)->Arg(0x803366CC)->Unit(benchmark::kMicrosecond);

void BM_AntialiasedRing(benchmark::State& state) {
    TBitmap32 s = MergeSurface(400, 300, 0);
    // The surface is not cleared, so each pass draws over the previous ones. The call takes centre
    // 200,150, radii 100,100 and 50,50, angles 0.3 to 4.0 and style 5.
    for (auto _ : state) {
        DrawRingSlice(s, FixedPoint(200, 150), Fixed(100), Fixed(100), Fixed(50), Fixed(50), 0.3,
                      4.0, 5, 0x8000FF00);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AntialiasedRing)->Unit(benchmark::kMicrosecond);

void BM_LineSmooth(benchmark::State& state) {
    TBitmap32 s = MergeSurface(400, 300, 0);
    for (auto _ : state) {
        // Both endpoints are fractional and near opposite corners, so the line crosses almost the
        // whole surface.
        s.LineSmooth(3.3f, 7.7f, 391.2f, 288.9f, 0xC0FFFFFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LineSmooth)->Unit(benchmark::kMicrosecond);

// 400 x 300 composed into 300 x 225 (and 600 x 450) with each stretch filter.
void BM_StretchDraw(benchmark::State& state) {
    TBitmap32 source = Noise(400, 300);
    // range(0) selects the stretch filter and range(1) the destination width. The height is three
    // quarters of the width: 300 gives 225 and 600 gives 450.
    source.StretchFilter = TStretchFilter(state.range(0));
    source.DrawMode = dmBlend;
    source.CombineMode = cmMerge;
    int width = int(state.range(1));
    TBitmap32 s = MergeSurface(width, width * 3 / 4, 0xFF000000);
    for (auto _ : state) {
        // Drawing into the destination's BoundsRect stretches the whole 400 × 300 source into it.
        source.DrawTo(s, s.BoundsRect());
        benchmark::ClobberMemory();
    }
}
// 7 filters × 2 widths give 14 runs.
BENCHMARK(BM_StretchDraw)
    ->ArgsProduct({{sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell},
                   {300, 600}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
