// Background sources: what idle workers cost the client, what the refresh pays to read their
// values, and one embedded JavaScript run (fresh engine, load, call) as each script run does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "collectors/ConsoleCollector.h"
#include "platform/JavaScriptEngine.h"
#include "support/IniFile.h"

using namespace vantorel;

namespace {

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Twenty console sources between runs: the whole process's CPU over two seconds of waiting, in
// percent of one core ("cpu_percent").
void BM_TwentyIdleBackgroundSources(benchmark::State& state) {
    std::vector<std::unique_ptr<TConsoleCollector>> sources;
    for (int i = 0; i < 20; ++i) {
        auto source = std::make_unique<TConsoleCollector>();
        auto ini = TMemIniFile::FromText("[S]\nCommand=true\nUpdateInterval=60\n");
        source->LoadFromIni(ini, "S");
        sources.push_back(std::move(source));
    }
    for (auto& s : sources)
        s->WaitForFirstValue(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double before = ProcessCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCpuSeconds() - before;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_TwentyIdleBackgroundSources)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a refresh pays for a background meter: a copy of the latest text under its lock.
void BM_ReadLatestValue(benchmark::State& state) {
    TConsoleCollector source;
    source.StoreValue("Command output of a typical length\n");
    for (auto _ : state) benchmark::DoNotOptimize(source.GetValue());
}
BENCHMARK(BM_ReadLatestValue);

// One script run of a small JavaScript function after the first, as a script worker does it:
// the global scope cleared, the script loaded and the function called with two parameters.
void BM_JavaScriptSmallFunction(benchmark::State& state) {
    const std::string code = "function Add(a, b) { return Number(a) + Number(b); }\n";
    ScriptRunRequest request;
    request.Function = "Add";
    request.Arguments = {"2", "3"};
    JavaScriptEngine engine;
    engine.Run(code, "bench.js", request);
    for (auto _ : state) {
        ScriptRunResult r = engine.Run(code, "bench.js", request);
        benchmark::DoNotOptimize(r.Value);
    }
}
BENCHMARK(BM_JavaScriptSmallFunction)->Unit(benchmark::kMicrosecond);

// The same with an engine made for the one run (what a worker pays on its first run).
void BM_JavaScriptFirstRun(benchmark::State& state) {
    const std::string code = "function Add(a, b) { return Number(a) + Number(b); }\n";
    ScriptRunRequest request;
    request.Function = "Add";
    request.Arguments = {"2", "3"};
    for (auto _ : state) {
        ScriptRunResult r = RunJavaScript(code, "bench.js", request);
        benchmark::DoNotOptimize(r.Value);
    }
}
BENCHMARK(BM_JavaScriptFirstRun)->Unit(benchmark::kMicrosecond);

} // namespace
