#pragma once
// Process-wide state the client window owns and every output reads.
#include <cstdint>

#include "model/VanObject.h"

namespace vantorel {

// Paused: outputs repaint their cached values instead of asking their sources.
bool ClientPaused();
void SetClientPaused(bool paused);

// The meters of the loaded config, for maths variables that name other meters.
const TMeterList* ActiveMeters();
void SetActiveMeters(const TMeterList* meters);
// Counts the calls of SetActiveMeters, so lookups built over the meters can tell a new load.
uint64_t ActiveMetersVersion();

// The number of the refresh in progress. Values that the maths of other meters worked out are
// reused within one refresh; BeginRefresh starts the next. Outputs also start one when a meter
// is asked for its value a second time.
uint64_t RefreshNumber();
void BeginRefresh();

}  // namespace vantorel
