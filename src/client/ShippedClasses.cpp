#include "client/ShippedClasses.h"

#include "model/ClassRegistry.h"

namespace vantorel {

// Each layer lists its classes in one function; add the call here.
void RegisterShippedClasses(ClassRegistry& registry) {
    (void)registry;
}

}  // namespace vantorel
