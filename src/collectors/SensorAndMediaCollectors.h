#pragma once

namespace vantorel {

class ClassRegistry;

// Registers the sources that read hardware-monitor blocks and media players.
void RegisterSensorAndMediaCollectors(ClassRegistry& registry);

} // namespace vantorel
