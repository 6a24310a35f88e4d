#pragma once
// Process-wide state the client window owns and every output reads.
#include "model/VanObject.h"

namespace vantorel {

// Paused: outputs repaint their cached values instead of asking their sources.
bool ClientPaused();
void SetClientPaused(bool paused);

// The meters of the loaded config, for maths variables that name other meters.
const TMeterList* ActiveMeters();
void SetActiveMeters(const TMeterList* meters);

}  // namespace vantorel
