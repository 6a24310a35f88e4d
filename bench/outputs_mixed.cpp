// One full refresh of a frame mixing the drawing-heavy outputs: 10 graphs (half filled),
// 10 bars, 5 pies and 5 dials in 400x300.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/ClientWindow.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "support/Ticks.h"

using namespace vantorel;

namespace {

// Builds one numbered Source/Output pair. Every source is the same date-time collector, and the
// caller's output keys come before the rectangle.
std::string Meter(int n, const std::string& output, int left, int top, int right, int bottom) {
    return "[Source " + std::to_string(n) + "]\nType=TDateTimeCollector\nConfig=s\n[Output " +
           std::to_string(n) + "]\n" + output + "\nLeft=" + std::to_string(left) +
           "\nTop=" + std::to_string(top) + "\nRight=" + std::to_string(right) +
           "\nBottom=" + std::to_string(bottom) + "\n";
}

std::string MixedConfig() {
    std::string s = "[Project]\nWidth=400\nHeight=300\nInterval=1000\n";
    // n runs on across all four loops, so the 30 pairs are numbered 0..29 without gaps or repeats.
    int n = 0;
    // Two columns of graphs 190 wide in 40-pixel rows, odd ones filled. Example i=3: Left=200,
    // Top=40, Right=390, Bottom=76.
    for (int i = 0; i < 10; ++i)
        s += Meter(n++, std::string("Type=TGraphOutput\nMin=0\nMax=60\nHistoryLength=100\n") +
                            (i % 2 ? "Filled=1\nFillColor=8040C0FF\n" : ""),
                   (i % 2) * 200, (i / 2) * 40, (i % 2) * 200 + 190, (i / 2) * 40 + 36);
    // Bars start at y=200 in 8-pixel rows, each 6 high. Example i=9: Left=200, Top=232, Right=390,
    // Bottom=238.
    for (int i = 0; i < 10; ++i)
        s += Meter(n++, "Type=TProgressbarOutput\nMin=0\nMax=60\n", (i % 2) * 200, 200 + (i / 2) * 8,
                   (i % 2) * 200 + 190, 200 + (i / 2) * 8 + 6);
    // Five 38 x 38 pies at x 0, 40 through 160 along y=250. The dials fill the same strip from
    // x=200.
    for (int i = 0; i < 5; ++i)
        s += Meter(n++, "Type=TPieOutput\nMin=0\nMax=60\nAllowBGColor=1\nBGColor=40FFFFFF\n",
                   i * 40, 250, i * 40 + 38, 288);
    for (int i = 0; i < 5; ++i)
        s += Meter(n++, "Type=TAnalogOutput\nMin=0\nMax=60\n", 200 + i * 40, 250, 238 + i * 40, 288);
    return s;
}

void BM_RefreshGraphsBarsPiesDials(benchmark::State& state) {
    RegisterShippedClasses(ClassRegistry::Global());
    auto path = std::filesystem::temp_directory_path() / "vantorel-bench-mixed.ini";
    std::ofstream(path) << MixedConfig();
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TClientWindow client;
        client.LoadConfigFile(path.string());
        // 100 refreshes match HistoryLength=100, so timed refreshes draw full graphs.
        for (int i = 0; i < 100; ++i) {  // fill the histories
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
        for (auto _ : state) {
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
    }
    // Cleared after the client's scope ends and before ticks is destroyed.
    SetTickSource(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefreshGraphsBarsPiesDials)->Unit(benchmark::kMicrosecond);

}  // namespace
