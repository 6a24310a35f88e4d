// The system sources on the refresh path: one counter collection plus the meters that read it,
// and the sources that query the system on every read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "collectors/DriveSpaceCollector.h"
#include "collectors/MemoryCollector.h"
#include "collectors/PerfmonClassServer.h"
#include "collectors/PerfmonCollector.h"
#include "collectors/UptimeCollector.h"
#include "support/IniFile.h"

using namespace vantorel;

namespace {

std::unique_ptr<TSourceBase> LoadSource(std::unique_ptr<TSourceBase> source,
                                        const std::string& keys) {
    auto ini = TMemIniFile::FromText("[S]\n" + keys);
    source->LoadFromIni(ini, "S");
    return source;
}

// A refresh of a typical config: one collection, then ten counter meters read their values.
void BM_CollectAndReadTenCounters(benchmark::State& state) {
    const char* paths[] = {
        "\\Processor(_Total)\\% Processor Time",
        "\\Processor(0)\\% Processor Time",
        "\\Processor(_Total)\\% User Time",
        "\\Memory\\Available MBytes",
        "\\Memory\\Committed Bytes",
        "\\Memory\\% Committed Bytes In Use",
        "\\System\\Context Switches/sec",
        "\\System\\Threads",
        "\\Network Interface(lo)\\Bytes Total/sec",
        "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec",
    };
    std::vector<std::unique_ptr<TSourceBase>> meters;
    for (const char* p : paths)
        meters.push_back(
            LoadSource(std::make_unique<TPerfmonCollector>(), std::string("Path=") + p + "\n"));
    TPerfmonClassServer::CollectCurrent();
    for (auto _ : state) {
        TPerfmonClassServer::CollectCurrent();
        for (auto& m : meters) benchmark::DoNotOptimize(m->GetValue());
    }
    meters.clear();
    TPerfmonClassServer::FreeCurrent();
}
BENCHMARK(BM_CollectAndReadTenCounters)->Unit(benchmark::kMicrosecond);

void BM_MemoryGetValue(benchmark::State& state) {
    auto source =
        LoadSource(std::make_unique<TMemoryCollector>(), "ResultType=Used Mem\nBaseValue=%\n");
    for (auto _ : state) benchmark::DoNotOptimize(source->GetValue());
}
BENCHMARK(BM_MemoryGetValue)->Unit(benchmark::kMicrosecond);

void BM_UptimeGetValue(benchmark::State& state) {
    auto source = LoadSource(std::make_unique<TUptimeCollector>(), "");
    for (auto _ : state) benchmark::DoNotOptimize(source->GetValue());
}
BENCHMARK(BM_UptimeGetValue)->Unit(benchmark::kMicrosecond);

void BM_DriveSpaceGetValue(benchmark::State& state) {
    auto source = LoadSource(std::make_unique<TDriveSpaceCollector>(), "DirPath=C:\\|/tmp\n");
    for (auto _ : state) benchmark::DoNotOptimize(source->GetValue());
}
BENCHMARK(BM_DriveSpaceGetValue)->Unit(benchmark::kMicrosecond);

} // namespace
