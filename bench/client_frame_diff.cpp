// Finding what changed in a 660 × 300 frame (the demo's size) before presenting it: nothing,
// one meter's rectangle, every pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/FrameDiff.h"

using namespace vantorel;

namespace {

constexpr int kWidth = 660, kHeight = 300;

void Run(benchmark::State& state, int changedWidth, int changedHeight) {
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    // Adding i % 7 keeps the frame from being one uniform colour. The untimed Compare before the
    // loop means every timed call follows an earlier Compare on the same frame size.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xC0101820u + uint32_t(i % 7);
    TFrameDiff diff;
    diff.Compare(frame.data(), kWidth, kHeight);
    uint32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        // Writing the new tick makes the rectangle differ from the previous iteration. For 200 ×
        // 60 it covers x 400 to 599 and y 40 to 99, inside 660 × 300.
        for (int y = 0; y < changedHeight; ++y)
            for (int x = 0; x < changedWidth; ++x) frame[size_t(40 + y) * kWidth + 400 + x] = tick;
        benchmark::DoNotOptimize(diff.Compare(frame.data(), kWidth, kHeight).size());
    }
    // Each iteration counts 660 × 300 × 4 = 792,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_FrameDiffUnchanged(benchmark::State& state) { Run(state, 0, 0); }
void BM_FrameDiffOneMeter(benchmark::State& state) { Run(state, 200, 60); }
// This case has no untimed first Compare and no byte count. Every pixel takes the new tick, so the
// whole frame changes on each iteration.
void BM_FrameDiffEverything(benchmark::State& state) {
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    TFrameDiff diff;
    uint32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (uint32_t& p : frame) p = tick;
        benchmark::DoNotOptimize(diff.Compare(frame.data(), kWidth, kHeight).size());
    }
}

}  // namespace

BENCHMARK(BM_FrameDiffUnchanged);
BENCHMARK(BM_FrameDiffOneMeter);
BENCHMARK(BM_FrameDiffEverything);
