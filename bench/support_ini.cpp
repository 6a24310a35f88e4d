// Reading configs and settings values.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/IniFile.h"
#include "support/SettingsStore.h"

using namespace vantorel;

namespace {

// Appends Source, Output and Meter blocks until the counter reaches lines. For 2000 that is 125
// blocks, n=0..124, so "Output 100" exists with Top=2000.
std::string MakeConfig(int lines) {
    std::string text = "[Project]\nWidth=400\nHeight=300\nInterval=1000\n";
    int n = 0, written = 4;
    while (written < lines) {
        text += "[Source " + std::to_string(n) + "]\nType=TDateTimeCollector\nFormat=hh:nn:ss\n";
        text += "[Output " + std::to_string(n) + "]\nType=TTextOutput\nLeft=10\nTop=" +
                std::to_string(n * 20) + "\nRight=390\nBottom=" + std::to_string(n * 20 + 18) +
                "\nText=Clock: %v\nFontName=DejaVu Sans\nFontSize=12\nFontColor=FFFFFFFF\n";
        text += "[Meter " + std::to_string(n) + "]\nName=Clock " + std::to_string(n) + "\n";
        written += 16;
        ++n;
    }
    return text;
}

void BM_ReadConfig2000Lines(benchmark::State& state) {
    auto path = std::filesystem::temp_directory_path() / "vantorel-bench-config.ini";
    {
        std::string text = MakeConfig(2000);
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    for (auto _ : state) {
        // The file is read and parsed anew on each iteration, so the timing covers the whole load,
        // not only the lookup.
        TMemIniFile ini(path.string());
        // A key deep in the file, read so the parse result is used.
        benchmark::DoNotOptimize(ini.ReadInteger("Output 100", "Top", 0));
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadConfig2000Lines)->Unit(benchmark::kMillisecond);

// The process id keeps concurrent runs apart. Putting the file in its own folder lets remove_all
// clear the folder along with anything else the store writes there.
std::string SettingsPath() {
    return (std::filesystem::temp_directory_path() /
            ("vantorel-bench-settings-" + std::to_string(getpid())) / "settings.ini")
        .string();
}

void BM_SettingsRead(benchmark::State& state) {
    SettingsStore store(SettingsPath());
    // Twenty other keys in the same section, so reads and writes work on a realistic entry rather
    // than a lone one.
    for (int i = 0; i < 20; ++i) store.WriteInteger("Instance Default", "V" + std::to_string(i), i);
    store.WriteString("Instance Default", "ConfigFile", "Demo.ini");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.ReadString("Instance Default", "ConfigFile", ""));
    std::filesystem::remove_all(std::filesystem::path(SettingsPath()).parent_path());
}
BENCHMARK(BM_SettingsRead)->Unit(benchmark::kMicrosecond);

void BM_SettingsWrite(benchmark::State& state) {
    SettingsStore store(SettingsPath());
    for (int i = 0; i < 20; ++i) store.WriteInteger("Instance Default", "V" + std::to_string(i), i);
    int i = 0;
    // ++i stores a new value every time (1, 2, 3 and on). The first write adds OffsetX, and later
    // writes replace it.
    for (auto _ : state) store.WriteInteger("Instance Default", "OffsetX", ++i);
    // Removes the per-process folder, not just settings.ini.
    std::filesystem::remove_all(std::filesystem::path(SettingsPath()).parent_path());
}
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
