/*
 * Routes every tick read through one process-wide source that can be swapped atomically and falls
 * back to the monotonic clock.
 */
#include "support/Ticks.h"

#include <atomic>
#include <time.h>

namespace vantorel {

namespace {
MonotonicTicks g_monotonic;
std::atomic<TickSource*> g_source{&g_monotonic};
}  // namespace

uint32_t MonotonicTicks::Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncating to 32 bits makes the count wrap about every 49.7 days.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

uint32_t GetTickCount() { return g_source.load(std::memory_order_acquire)->Now(); }

void SetTickSource(TickSource* source) {
    g_source.store(source ? source : &g_monotonic, std::memory_order_release);
}

}  // namespace vantorel
