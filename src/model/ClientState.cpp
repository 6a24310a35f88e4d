/*
 * Keeps the client state in file-level globals; only the pause flag is atomic, with relaxed order,
 * so it orders no other memory.
 */
#include "model/ClientState.h"

#include <atomic>

namespace vantorel {

namespace {
std::atomic<bool> g_paused{false};
const TMeterList* g_meters = nullptr;
uint64_t g_metersVersion = 0;
// Starts at 1 and only grows, so 0 is never a refresh number.
uint64_t g_refresh = 1;
}  // namespace

bool ClientPaused() { return g_paused.load(std::memory_order_relaxed); }
void SetClientPaused(bool paused) { g_paused.store(paused, std::memory_order_relaxed); }
const TMeterList* ActiveMeters() { return g_meters; }
void SetActiveMeters(const TMeterList* meters) {
    g_meters = meters;
    ++g_metersVersion;
}
uint64_t ActiveMetersVersion() { return g_metersVersion; }
uint64_t RefreshNumber() { return g_refresh; }
void BeginRefresh() { ++g_refresh; }

}  // namespace vantorel
