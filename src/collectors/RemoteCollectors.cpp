#include "collectors/RemoteCollectors.h"

#include "collectors/RemoteCollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterRemoteCollectors(ClassRegistry& registry) {
    registry.Source<TRemoteCollector>("TRemoteCollector");
}

} // namespace vantorel
