/*
 * Adds the date-time, text-file, fixed-text and null collectors to a class registry, each under
 * its class name as the string key.
 */
#include "collectors/TimeAndTextCollectors.h"

#include "collectors/DateTimeCollector.h"
#include "collectors/NullCollector.h"
#include "collectors/TextFileCollector.h"
#include "collectors/TextOnlyCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterTimeAndTextCollectors(ClassRegistry& registry) {
    registry.Source<TDateTimeCollector>("TDateTimeCollector");
    registry.Source<TTextFileCollector>("TTextFileCollector");
    registry.Source<TTextOnlyCollector>("TTextOnlyCollector");
    registry.Source<TNullCollector>("TNullCollector");
}

} // namespace vantorel
