/*
 * Adds the three plug-in classes to a ClassRegistry under their own class names: one as a source,
 * one as an output, one as an input.
 */
#include "plugins/Plugins.h"

#include "model/ClassRegistry.h"
#include "plugins/ActiveDLLCollector.h"
#include "plugins/PluginInput.h"
#include "plugins/PluginOutput.h"

namespace vantorel {

void RegisterPlugins(ClassRegistry& registry) {
    registry.Source<TActiveDLLCollector>("TActiveDLLCollector");
    registry.Output<TPluginOutput>("TPluginOutput");
    registry.Input<TPluginInput>("TPluginInput");
}

} // namespace vantorel
