#include "outputs/Outputs.h"

#include "model/ClassRegistry.h"
#include "outputs/GraphOutput.h"
#include "outputs/HistogramOutput.h"
#include "outputs/ProgressbarOutput.h"
#include "outputs/TextOutput.h"

namespace vantorel {

void RegisterOutputs(ClassRegistry& registry) {
    registry.Output<TTextOutput>("TTextOutput");
    registry.Output<TGraphOutput>("TGraphOutput");
    registry.Output<TProgressbarOutput>("TProgressbarOutput");
    registry.Output<THistogramOutput>("THistogramOutput");
}

}  // namespace vantorel
