#include "client/ShippedClasses.h"

#include "collectors/BackgroundCollectors.h"
#include "collectors/RemoteCollectors.h"
#include "collectors/SensorAndMediaCollectors.h"
#include "collectors/SystemCollectors.h"
#include "collectors/TimeAndTextCollectors.h"
#include "inputs/InputHooks.h"
#include "inputs/Inputs.h"
#include "model/ClassRegistry.h"
#include "outputs/OutputBase.h"
#include "outputs/Outputs.h"
#include "plugins/Plugins.h"

namespace vantorel {

// Each layer lists its classes in one function; add the call here.
void RegisterShippedClasses(ClassRegistry& registry) {
    RegisterOutputs(registry);
    RegisterInputs(registry);
    RegisterSystemCollectors(registry);
    RegisterTimeAndTextCollectors(registry);
    RegisterBackgroundCollectors(registry);
    RegisterPlugins(registry);
    RegisterRemoteCollectors(registry);
    RegisterSensorAndMediaCollectors(registry);
    // Tooltips show the output's last value with its maths, without running its pipeline.
    SetToolTipValueReader([](TOutputContract& output) {
        auto* base = dynamic_cast<TOutputBase*>(&output);
        if (!base) return std::string();
        std::string value = base->CachedValue;
        if (!value.empty() && base->AllowMaths) value = base->ApplyMaths(value, true);
        return value;
    });
}

}  // namespace vantorel
