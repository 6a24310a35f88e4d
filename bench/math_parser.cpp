// Evaluate runs on every value refresh of every output with maths, so it must stay cheap and
// must not allocate. The replaced global operator new counts heap allocations made while the
// evaluator runs.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include <benchmark/benchmark.h>

#include "model/MathParser.h"

namespace {

std::atomic<size_t> allocations{0};

} // namespace

// Out of line, or GCC sees malloc and free through the inlined operators and warns about a
// mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using vantorel::TMathParser;

void BindOwner(TMathParser& parser) {
    parser.OnGetVar = [](TMathParser&, std::string_view name, long double& value, bool& found) {
        if (name == "CPU_LOAD") {
            value = 21;
            found = true;
        } else if (name == "X") {
            value = 10;
            found = true;
        }
    };
    parser.OnParseError = [](TMathParser&, int) {};
}

void BM_EvaluateWithVariables(benchmark::State& state) {
    TMathParser parser;
    BindOwner(parser);
    parser.ParseString = "CPU_LOAD*2+ROUND(X/3)";
    parser.Evaluate();
    if (parser.Failed() || parser.ResultValue() != 45) state.SkipWithError("wrong result");

    const size_t before = allocations.load();
    for (auto _ : state) {
        parser.Evaluate();
        benchmark::DoNotOptimize(parser.ResultValue());
    }
    state.counters["allocs_per_eval"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EvaluateWithVariables);

// The slow end of ordinary expressions: transcendental functions and a deep stack.
void BM_EvaluateFunctions(benchmark::State& state) {
    TMathParser parser;
    BindOwner(parser);
    parser.ParseString = "SQRT(SIN(X)^2+COS(X)^2)*EXP(LN(CPU_LOAD))+((((1+2)*3)-4)/5) MOD 7";
    const size_t before = allocations.load();
    for (auto _ : state) {
        parser.Evaluate();
        benchmark::DoNotOptimize(parser.ResultValue());
    }
    state.counters["allocs_per_eval"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EvaluateFunctions);

void BM_EvaluateSyntaxError(benchmark::State& state) {
    TMathParser parser;
    BindOwner(parser);
    parser.ParseString = "CPU_LOAD*2+ROUND(X/3";
    const size_t before = allocations.load();
    for (auto _ : state) {
        parser.Evaluate();
        benchmark::DoNotOptimize(parser.Failed());
    }
    state.counters["allocs_per_eval"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EvaluateSyntaxError);

} // namespace
