#pragma once

namespace vantorel {

class ClassRegistry;

// Registers the sources whose work runs on a worker of their own: console commands and scripts.
void RegisterBackgroundCollectors(ClassRegistry& registry);

} // namespace vantorel
