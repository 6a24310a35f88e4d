// One full refresh of a frame of text meters, glyphs cached.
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

// Two columns of ten 200 x 30 text meters. n%3 picks one, two or three lines joined by %b, and odd
// meters draw a shadow.
std::string TwentyTextMeters() {
    std::string s = "[Project]\nWidth=400\nHeight=300\nInterval=1000\n";
    for (int n = 0; n < 20; ++n) {
        const int row = n % 10, col = n / 10;
        // Only meter 0 has a changing value, a clock shown through %v. The others show fixed text.
        std::string source = n == 0 ? "Type=TDateTimeCollector\nConfig=hh:nn:ss"
                                    : "Type=TTextOnlyCollector";
        std::string text = n % 3 == 0   ? "Line one"
                           : n % 3 == 1 ? "Line one%bLine two"
                                        : "One%bTwo%bThree";
        s += "[Source " + std::to_string(n) + "]\n" + source + "\n";
        s += "[Output " + std::to_string(n) + "]\nType=TTextOutput\nFontName=DejaVu Sans\n"
             "FontSize=9\nLeft=" + std::to_string(col * 200) + "\nRight=" +
             std::to_string(col * 200 + 200) + "\nTop=" + std::to_string(row * 30) +
             "\nBottom=" + std::to_string(row * 30 + 30) + "\nText=" + (n == 0 ? "%v" : text) +
             "\nTextShadow=" + (n % 2 ? "1" : "0") + "\n";
    }
    return s;
}

void BM_RefreshTwentyTextMeters(benchmark::State& state) {
    RegisterShippedClasses(ClassRegistry::Global());
    auto path = std::filesystem::temp_directory_path() / "vantorel-bench-text.ini";
    std::ofstream(path) << TwentyTextMeters();
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TClientWindow client;
        client.LoadConfigFile(path.string());
        // One untimed refresh first, so timed iterations draw from cached glyphs. No history needs
        // filling here.
        client.Refresh(true, false);  // fills the glyph cache
        for (auto _ : state) {
            // Moves the clock one Interval, so the clock meter's value can change on every timed
            // refresh.
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
    }
    // Cleared only after the client has been destroyed.
    SetTickSource(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefreshTwentyTextMeters)->Unit(benchmark::kMicrosecond);

}  // namespace
