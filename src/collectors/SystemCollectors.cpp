/*
 * Adds the six local-machine sources, for performance counters, memory, drive space, uptime,
 * battery and network totals, to a ClassRegistry, each under a string that spells its class name
 * exactly.
 */
#include "collectors/SystemCollectors.h"

#include "collectors/DriveSpaceCollector.h"
#include "collectors/LaptopBatteryCollector.h"
#include "collectors/MemoryCollector.h"
#include "collectors/PerfmonCollector.h"
#include "collectors/TotalNetCollector.h"
#include "collectors/UptimeCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterSystemCollectors(ClassRegistry& registry) {
    registry.Source<TPerfmonCollector>("TPerfmonCollector");
    registry.Source<TMemoryCollector>("TMemoryCollector");
    registry.Source<TDriveSpaceCollector>("TDriveSpaceCollector");
    registry.Source<TUptimeCollector>("TUptimeCollector");
    registry.Source<TLaptopBatteryCollector>("TLaptopBatteryCollector");
    registry.Source<TTotalNetCollector>("TTotalNetCollector");
}

} // namespace vantorel
