#pragma once

namespace vantorel {

class ClassRegistry;

// Registers TActiveDLLCollector, TPluginOutput and TPluginInput.
void RegisterPlugins(ClassRegistry& registry);

} // namespace vantorel
