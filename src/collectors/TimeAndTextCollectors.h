#pragma once

namespace vantorel {

class ClassRegistry;

// Registers TDateTimeCollector, TTextFileCollector, TTextOnlyCollector and TNullCollector.
void RegisterTimeAndTextCollectors(ClassRegistry& registry);

} // namespace vantorel
