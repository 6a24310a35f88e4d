/*
 * Registers the two worker-backed sources by name; the script source's name matches the Type its
 * SaveToIni writes.
 */
#include "collectors/BackgroundCollectors.h"

#include "collectors/ActiveScriptCollector.h"
#include "collectors/ConsoleCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterBackgroundCollectors(ClassRegistry& registry) {
    registry.Source<TConsoleCollector>("TConsoleCollector");
    registry.Source<TActiveScriptCollector>("TActiveScriptCollector");
}

} // namespace vantorel
