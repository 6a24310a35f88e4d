#pragma once

namespace vantorel {

class ClassRegistry;

// Registers every output class.
void RegisterOutputs(ClassRegistry& registry);

}  // namespace vantorel
