#include "collectors/SensorAndMediaCollectors.h"

#include "collectors/MbmCollector.h"
#include "collectors/SpeedfanCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterSensorAndMediaCollectors(ClassRegistry& registry) {
    registry.Source<TMbmCollector>("TMbmCollector");
    registry.Source<TSpeedfanCollector>("TSpeedfanCollector");
}

}  // namespace vantorel
