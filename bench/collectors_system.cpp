// The system sources on the refresh path: one counter collection plus the meters that read it,
// and the sources that query the system on every read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "collectors/DriveSpaceCollector.h"
#include "collectors/MemoryCollector.h"
#include "collectors/PerfmonClassServer.h"
#include "collectors/PerfmonCollector.h"
#include "collectors/TextFileCollector.h"
#include "collectors/UptimeCollector.h"
#include "support/IniFile.h"

using namespace vantorel;

namespace {

// Takes ownership of the source and loads it from the given keys under a "[S]" header, then
// returns the same object. Each key must end with a newline. An empty string gives a section with
// no keys, as for uptime.
std::unique_ptr<TSourceBase> LoadSource(std::unique_ptr<TSourceBase> source,
                                        const std::string& keys) {
    auto ini = TMemIniFile::FromText("[S]\n" + keys);
    source->LoadFromIni(ini, "S");
    return source;
}

// A refresh of a typical config: one collection, then ten counter meters read their values.
void BM_CollectAndReadTenCounters(benchmark::State& state) {
    // Each path has the form \Object(Instance)\Counter. The doubled backslashes are C++ escapes
    // for single ones.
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
    // An untimed collection first, so the timed loop starts with a collection already made.
    TPerfmonClassServer::CollectCurrent();
    for (auto _ : state) {
        // Each iteration is one collection followed by ten reads, the shape of one refresh.
        TPerfmonClassServer::CollectCurrent();
        for (auto& m : meters) benchmark::DoNotOptimize(m->GetValue());
    }
    // Meters are destroyed before FreeCurrent releases the collection, the same order as in
    // BM_CollectProcessCounters.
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
    // After C++ unescaping, the value reads C:\|/tmp: two entries joined by "|".
    auto source = LoadSource(std::make_unique<TDriveSpaceCollector>(), "DirPath=C:\\|/tmp\n");
    for (auto _ : state) benchmark::DoNotOptimize(source->GetValue());
}
BENCHMARK(BM_DriveSpaceGetValue)->Unit(benchmark::kMicrosecond);

// The counters of the processes: every process's stat file, and its status file for the
// private bytes.
void BM_CollectProcessCounters(benchmark::State& state) {
    // Arg 0 selects Thread Count and Arg 1 Private Bytes, which by the comment above also reads
    // each process's status file.
    const bool privateBytes = state.range(0) != 0;
    auto meter = LoadSource(std::make_unique<TPerfmonCollector>(),
                            privateBytes ? "Path=\\Process(_Total)\\Private Bytes\n"
                                         : "Path=\\Process(_Total)\\Thread Count\n");
    // Unlike the ten-counter case, there is no untimed collection before the loop.
    for (auto _ : state) {
        TPerfmonClassServer::CollectCurrent();
        benchmark::DoNotOptimize(meter->GetValue());
    }
    meter.reset();
    TPerfmonClassServer::FreeCurrent();
}
BENCHMARK(BM_CollectProcessCounters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A changed 16 GiB file without line feeds (sparse), read from its end.
void BM_TextFileFromTheEndWithoutLineFeeds(benchmark::State& state) {
    char path[] = "/tmp/vantorel-bench-XXXXXX";
    // mkstemp replaces the XXXXXX in path in place, so path names the created file afterwards.
    int fd = mkstemp(path);
    // 16 << 30 is 17,179,869,184 bytes. The file is extended without being written, so it is
    // sparse and holds no line feed.
    if (fd < 0 || ftruncate(fd, int64_t(16) << 30) != 0) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    close(fd);
    // The keys ask to read from the end rather than the start, to force the update and to return 2
    // lines.
    auto source = LoadSource(std::make_unique<TTextFileCollector>(),
                             std::string("FilePath=") + path +
                                 "\nReadFromStart=0\nForceUpdate=1\nNrOfLines=2\n");
    for (auto _ : state) benchmark::DoNotOptimize(source->GetValue());
    // The file is removed only after the loop. The skip path returns before reaching this.
    unlink(path);
}
BENCHMARK(BM_TextFileFromTheEndWithoutLineFeeds)->Unit(benchmark::kMillisecond);

} // namespace
