/*
 * Adds the remote-meter, WMI and mail sources to a ClassRegistry, each under a string that matches
 * its class name.
 */
#include "collectors/RemoteCollectors.h"

#include "collectors/MailCollector.h"
#include "collectors/RemoteCollector.h"
#include "collectors/WMICollector.h"
#include "model/ClassRegistry.h"

namespace vantorel {

void RegisterRemoteCollectors(ClassRegistry& registry) {
    registry.Source<TRemoteCollector>("TRemoteCollector");
    registry.Source<TWMICollector>("TWMICollector");
    registry.Source<TMailCollector>("TMailCollector");
}

} // namespace vantorel
