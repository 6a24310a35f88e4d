/*
 * Adds the five hardware-monitor and media-player sources to a ClassRegistry, each under its class
 * name; for TSpeedfanCollector that string is also what ClassName returns and SaveToIni writes as
 * Type.
 */
#include "collectors/SensorAndMediaCollectors.h"

#include "collectors/FoobarCollector.h"
#include "collectors/MbmCollector.h"
#include "collectors/QCDCollector.h"
#include "collectors/SpeedfanCollector.h"
#include "collectors/WinampCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterSensorAndMediaCollectors(ClassRegistry& registry) {
    registry.Source<TMbmCollector>("TMbmCollector");
    registry.Source<TSpeedfanCollector>("TSpeedfanCollector");
    registry.Source<TWinampCollector>("TWinampCollector");
    registry.Source<TFoobarCollector>("TFoobarCollector");
    registry.Source<TQCDCollector>("TQCDCollector");
}

} // namespace vantorel
