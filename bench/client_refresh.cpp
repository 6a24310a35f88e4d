// One refresh of the shipped demo, as the desktop client runs it every interval: every meter
// fetches, those whose drawing changed paint again over the static layer, and the changed
// pieces are found as the presenter finds them. Refreshes follow each other closely here, so
// most keep the clock's second: the processor and network figures are what moves.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>
#include <unistd.h>

#include "client/ClientWindow.h"
#include "client/FrameDiff.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "support/InstallFolder.h"

#include "../tests/client/StubHost.h"

using namespace vantorel;

namespace {

class DiffHost : public vantorel::testing::StubHost {
public:
    void Present(const TBitmap32& frame, int) override {
        const auto* damage = frame.Damage();
        benchmark::DoNotOptimize(
            damage ? diff.Compare(frame.Bits(), frame.Width(), frame.Height(), damage->data(),
                                  damage->size())
                         .size()
                   : 0);
    }

    TFrameDiff diff;
};

// Live, other processes run between two refreshes and take the caches: a refresh finds its
// code and data in memory, not in cache, and costs several times what it does here back to
// back. Writing a buffer larger than the caches between refreshes comes close to that.
void Evict() {
    static std::vector<char> junk(size_t(64) << 20);
    for (size_t i = 0; i < junk.size(); i += 64) junk[i] = char(junk[i] + 1);
    benchmark::ClobberMemory();
}

void Refresh(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    static const bool registered = [] {
        RegisterShippedClasses(ClassRegistry::Global());
        return true;
    }();
    (void)registered;
    vantorel::testing::UsePrivateSettings();
    const std::string dir = "/tmp/vantorel-bench-refresh-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::filesystem::copy(VANTOREL_DATA_DIR, dir + "/data",
                          std::filesystem::copy_options::recursive);
    SetInstallFolderOverride(dir + "/data/");
    {
        DiffHost host;
        TClientWindow client(&host, "Bench");
        client.WriteConfigFileName("Demo.ini");
        client.OpenConfig();
        client.Refresh(true, true);
        for (auto _ : state) {
            if (cold) {
                state.PauseTiming();
                Evict();
                state.ResumeTiming();
            }
            client.Refresh(true, true);
        }
        client.CloseConfig();
    }
    SetInstallFolderOverride("");
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(Refresh)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
