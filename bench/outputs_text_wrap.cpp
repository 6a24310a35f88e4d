// Word wrap of one long line: laying it out from scratch, and refreshes while it is unchanged.
#include <benchmark/benchmark.h>

#include <string>

#include "graphics/Bitmap32.h"
#include "outputs/TextOutput.h"
#include "support/IniFile.h"
#include "support/Ticks.h"

using namespace vantorel;

namespace {

std::string Words(size_t bytes) {
    static const char* const kWords[] = {"lorem", "ipsum",       "dolor",      "sit",
                                         "amet,", "consectetur", "adipiscing", "elit",
                                         "sed",   "do",          "eiusmod"};
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i) s += std::string(kWords[i % 11]) + " ";
    return s;
}

std::string CombiningMarks(size_t count) {
    std::string s = "a";
    for (size_t i = 0; i < count; ++i) s += "\xCC\x81"; // U+0301 on the one base letter
    return s;
}

std::unique_ptr<TTextOutput> WrappedOutput(TBitmap32& frame, const std::string& text) {
    auto out = std::make_unique<TTextOutput>(frame);
    TMemIniFile ini = TMemIniFile::FromText(
        "[O]\nLeft=0\nTop=0\nRight=300\nBottom=200\nFontName=DejaVu Sans\nFontSize=9\n"
        "WordWrap=1\nText=" +
        text + "\n");
    out->LoadFromIni(ini, "O");
    return out;
}

// Two texts in turn, so every layout is worked out afresh.
void LayoutFromScratch(benchmark::State& state, const std::string& text) {
    TBitmap32 frame(300, 200);
    auto out = WrappedOutput(frame, "x");
    const std::string other = text + " ";
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(out->LayoutLines((flip = !flip) ? text : other).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_WrapWords(benchmark::State& state) {
    LayoutFromScratch(state, Words(size_t(state.range(0))));
}
BENCHMARK(BM_WrapWords)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_WrapCombiningMarks(benchmark::State& state) {
    LayoutFromScratch(state, CombiningMarks(size_t(state.range(0))));
}
BENCHMARK(BM_WrapCombiningMarks)->Arg(80000)->Unit(benchmark::kMillisecond);

// A refresh of a meter whose 100 KB wrapped text did not change: the layout is reused.
void BM_RefreshUnchangedWrappedText(benchmark::State& state) {
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TBitmap32 frame(300, 200);
        auto out = WrappedOutput(frame, Words(100 << 10));
        out->Paint();
        for (auto _ : state) {
            ticks.Advance(1000);
            frame.Clear(0);
            out->Paint();
        }
    }
    SetTickSource(nullptr);
}
BENCHMARK(BM_RefreshUnchangedWrappedText)->Unit(benchmark::kMicrosecond);

} // namespace
