// What a plug-in call costs across the helper-process boundary: a source's GetValue, an
// output's paint of 200 x 100 pixels against the same plug-in drawing in this process, and the
// helper's resident memory.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <fstream>
#include <vector>

#include "graphics/Bitmap32.h"
#include "model/VanObject.h"
#include "plugins/ActiveDLLCollector.h"
#include "plugins/PluginOutput.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"

using namespace vantorel;

namespace {

void UseExamples() {
    SetInstallFolderOverride(std::string(VANTOREL_EXAMPLE_PLUGINS) + "/../");
}

// The meter's value for the output, the same the in-process repaint below is given, so both
// draw the same: "5" draws a full sparkline, "" only clears the pixels (the boundary alone).
const char* ValueOf(const benchmark::State& state) {
    return state.range(0) ? "5" : "";
}

class FixedSource : public TSourceBase {
public:
    explicit FixedSource(std::string value = "") : value_(std::move(value)) {}
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&) override {}
    std::unique_ptr<TSourceBase> Clone() const override {
        return std::make_unique<FixedSource>(value_);
    }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override { return value_; }
    const char* ClassName() const override { return "FixedSource"; }

private:
    std::string value_;
};

long RssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void BM_CollectorGetValue(benchmark::State& state) {
    UseExamples();
    TActiveDLLCollector c;
    TMemIniFile ini = TMemIniFile::FromText("[S]\nDLLName=clicker.so\nDLLFunction=clicks\n");
    c.LoadFromIni(ini, "S");
    for (auto _ : state) benchmark::DoNotOptimize(c.GetValue());
    if (c.GetValue() != "0") state.SkipWithError(("unexpected value " + c.GetValue()).c_str());
    state.counters["helper_rss_kib"] = double(RssKiB(c.Module.HelperPid()));
}
BENCHMARK(BM_CollectorGetValue);

void BM_OutputPaint200x100(benchmark::State& state) {
    UseExamples();
    TBitmap32 frame(220, 120);
    TPluginOutput out(frame);
    TMemIniFile ini = TMemIniFile::FromText(
        "[O]\nLeft=10\nTop=10\nRight=210\nBottom=110\nDLLName=sparkline.so\n");
    out.LoadFromIni(ini, "O");
    TVanObject meter;
    meter.Source = std::make_unique<FixedSource>(ValueOf(state));
    out.Owner = &meter;
    for (auto _ : state) out.Paint();
    if (out.PaintedValue != ValueOf(state) || out.PluginSurface.Width() != 200)
        state.SkipWithError("the plug-in did not paint the value");
    out.Owner = nullptr;
    state.counters["helper_rss_kib"] = double(RssKiB(out.Module.HelperPid()));
}
BENCHMARK(BM_OutputPaint200x100)->Arg(0)->Arg(1);

// The plug-in's own work: the same repaint called in this process.
void BM_SparklineRepaintInProcess(benchmark::State& state) {
    void* lib = dlopen((std::string(VANTOREL_EXAMPLE_PLUGINS) + "/sparkline.so").c_str(),
                       RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        state.SkipWithError("cannot load sparkline.so");
        return;
    }
    auto startup = reinterpret_cast<int (*)(uintptr_t, int)>(dlsym(lib, "dllstartup"));
    auto repaint =
        reinterpret_cast<void (*)(uint32_t*, int, const char*, int, int)>(dlsym(lib, "repaint"));
    int id = startup(0, 2);
    std::vector<uint32_t> pixels(200 * 100);
    for (auto _ : state) {
        repaint(pixels.data(), id, ValueOf(state), 200, 100);
        benchmark::ClobberMemory();
    }
    dlclose(lib);
}
BENCHMARK(BM_SparklineRepaintInProcess)->Arg(0)->Arg(1);

} // namespace
