#include "outputs/Outputs.h"

#include "model/ClassRegistry.h"
#include "outputs/TextOutput.h"

namespace vantorel {

void RegisterOutputs(ClassRegistry& registry) {
    registry.Output<TTextOutput>("TTextOutput");
}

}  // namespace vantorel
