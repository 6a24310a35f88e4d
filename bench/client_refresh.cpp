// One refresh of the shipped demo, as the desktop client runs it every interval: every meter
// fetches, those whose drawing changed paint again over the static layer, and the changed
// pieces are found as the presenter finds them. Back to back, most refreshes keep the clock's
// second: the processor and network figures are what moves.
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

// What happens between two refreshes. Back to back, a refresh finds everything in cache. Live,
// it comes an interval after the last one, when the machine's other work (on a virtual machine
// also the host's) has taken the caches and the address translations: it then costs several
// times as much, and emptying the caches alone accounts for only part of that.
enum Between : int64_t { kNothing = 0, kEvict = -1 };  // else: ms asleep

// Writes a buffer larger than the caches.
void Evict() {
    static std::vector<char> junk(size_t(64) << 20);
    for (size_t i = 0; i < junk.size(); i += 64) junk[i] = char(junk[i] + 1);
    benchmark::ClobberMemory();
}

void Refresh(benchmark::State& state, int64_t between) {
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
            if (between != kNothing) {
                state.PauseTiming();
                if (between == kEvict)
                    Evict();
                else
                    usleep(useconds_t(between * 1000));
                state.ResumeTiming();
            }
            client.Refresh(true, true);
        }
        client.CloseConfig();
    }
    SetInstallFolderOverride("");
    std::filesystem::remove_all(dir);
}

void Warm(benchmark::State& state) { Refresh(state, kNothing); }
void Cold(benchmark::State& state) { Refresh(state, kEvict); }
void AfterSleepMs(benchmark::State& state) { Refresh(state, state.range(0)); }

}  // namespace

BENCHMARK(Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(AfterSleepMs)->Arg(100)->Arg(1000)->Iterations(30)->Unit(benchmark::kMicrosecond);
