/*
 * Registers all twelve output classes with the registry, each under its class name. For the pie,
 * progress bar and rectangle, that name is also what ClassName returns and what SaveToIni writes
 * as the section's Type, so a new output type needs a line here that keeps these three strings the
 * same.
 */
#include "outputs/Outputs.h"

#include "model/ClassRegistry.h"
#include "outputs/AnalogOutput.h"
#include "outputs/EllipseOutput.h"
#include "outputs/GraphOutput.h"
#include "outputs/HistogramOutput.h"
#include "outputs/ImageMeterOutput.h"
#include "outputs/ImageOutput.h"
#include "outputs/LineOutput.h"
#include "outputs/PieOutput.h"
#include "outputs/ProgressbarOutput.h"
#include "outputs/RectangleOutput.h"
#include "outputs/RoundedRectOutput.h"
#include "outputs/TextOutput.h"

namespace vantorel {

void RegisterOutputs(ClassRegistry& registry) {
    registry.Output<TTextOutput>("TTextOutput");
    registry.Output<TGraphOutput>("TGraphOutput");
    registry.Output<TProgressbarOutput>("TProgressbarOutput");
    registry.Output<THistogramOutput>("THistogramOutput");
    registry.Output<TAnalogOutput>("TAnalogOutput");
    registry.Output<TPieOutput>("TPieOutput");
    registry.Output<TRectangleOutput>("TRectangleOutput");
    registry.Output<TEllipseOutput>("TEllipseOutput");
    registry.Output<TRoundedRectOutput>("TRoundedRectOutput");
    registry.Output<TLineOutput>("TLineOutput");
    registry.Output<TImageOutput>("TImageOutput");
    registry.Output<TImageMeterOutput>("TImageMeterOutput");
}

}  // namespace vantorel
