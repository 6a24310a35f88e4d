#pragma once

namespace vantorel {

class ClassRegistry;

// Registers the sources that ask other programs over the network or the system's management
// data: remote meters, WMI queries and mail counts.
void RegisterRemoteCollectors(ClassRegistry& registry);

} // namespace vantorel
