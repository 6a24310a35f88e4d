#pragma once

namespace vantorel {

class ClassRegistry;

// Registers the sources that read the local machine: performance counters, memory, drive
// space, uptime, battery and network totals.
void RegisterSystemCollectors(ClassRegistry& registry);

} // namespace vantorel
