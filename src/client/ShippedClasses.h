#pragma once

namespace vantorel {

class ClassRegistry;

// Registers every source, output and input class the program ships.
void RegisterShippedClasses(ClassRegistry& registry);

}  // namespace vantorel
