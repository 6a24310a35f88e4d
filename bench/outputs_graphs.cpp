// One full refresh of a 400 x 300 frame with 10 graphs of 100 samples (half of them filled)
// and 10 progress bars, every value new on every refresh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/ClientWindow.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "model/SourceBase.h"
#include "support/Ticks.h"

using namespace vantorel;

namespace {

// A value that moves on every fetch, so every paint draws a new sample.
class WaveCollector : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        // Each source reads its own rate from its section, falling back to 7 when the key is
        // missing. GraphsAndBars writes Step=3+n, so the 20 sources step by 3 to 22.
        step_ = ini.ReadInteger(section, "Step", 7);
    }
    std::unique_ptr<TSourceBase> Clone() const override { return nullptr; }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override {
        // value_ cycles through 0..199, and the next line folds it into a triangle wave from 0 to
        // 100, matching Min=0 and Max=100. With step 7: 98 returns 98, then 105 returns
        // 200-105=95, and 203 wraps to 3.
        value_ = (value_ + step_) % 200;
        return std::to_string(value_ < 100 ? value_ : 200 - value_);
    }
    const char* ClassName() const override { return "TBenchWaveCollector"; }

private:
    int step_ = 7;
    // Position in the 0..199 cycle, not the value returned.
    int value_ = 0;
};

// Lays the 20 meters on a 100 x 60 grid, each 96 x 56 so neighbours keep a 4-pixel gap. Graphs
// take columns 0 and 1 and bars columns 2 and 3. Example n=13: a bar, col 3, row 1, so Left=300,
// Top=60, Right=396, Bottom=116.
std::string GraphsAndBars() {
    std::string s = "[Project]\nWidth=400\nHeight=300\nInterval=1000\n";
    for (int n = 0; n < 20; ++n) {
        const bool graph = n < 10;
        const int col = graph ? n % 2 : 2 + n % 2;
        const int row = (n % 10) / 2;
        const int left = col * 100, top = row * 60;
        s += "[Source " + std::to_string(n) +
             "]\nType=TBenchWaveCollector\nStep=" + std::to_string(3 + n) + "\n";
        s += "[Output " + std::to_string(n) + "]\nLeft=" + std::to_string(left) +
             "\nTop=" + std::to_string(top) + "\nRight=" + std::to_string(left + 96) +
             "\nBottom=" + std::to_string(top + 56) + "\nMin=0\nMax=100\n";
        // Odd graphs are filled. Bars alternate Position by odd n, and MultiColor is on only where
        // n%4<2, which is n=12, 13, 16 and 17.
        if (graph)
            s += "Type=TGraphOutput\nHistoryLength=100\nColor=FF40C0FF\nFillColor=8040C0FF\n"
                 "Filled=" +
                 std::string(n % 2 ? "1" : "0") + "\nShowPeak=1\n";
        else
            s += "Type=TProgressbarOutput\nPosition=" + std::string(n % 2 ? "1" : "0") +
                 "\nAllowBGColor=1\nSplitSpacing=4\nMultiColor=" + (n % 4 < 2 ? "1" : "0") +
                 "\nShowPeak=1\n";
    }
    return s;
}

void BM_RefreshTenGraphsTenBars(benchmark::State& state) {
    RegisterShippedClasses(ClassRegistry::Global());
    // Registered by the same name the config's Type lines use, before the config is loaded.
    ClassRegistry::Global().Source<WaveCollector>("TBenchWaveCollector");
    auto path = std::filesystem::temp_directory_path() / "vantorel-bench-graphs.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // LoadConfigFile reads it.
    std::ofstream(path) << GraphsAndBars();
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TClientWindow client;
        client.LoadConfigFile(path.string());
        // Fill every history first, so each graph draws all of its segments.
        for (int i = 0; i < 100; ++i) {
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
        for (auto _ : state) {
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
        // Reports how many meters the config produced, 20 if every pair loaded.
        state.counters["meters"] = double(client.Meters.size());
    }
    // Unset before ticks goes out of scope, so no pointer to it is left behind.
    SetTickSource(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefreshTenGraphsTenBars)->Unit(benchmark::kMicrosecond);

} // namespace
