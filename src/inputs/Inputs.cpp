/*
 * Registers the four input classes under their class names and gives meter assembly two factories:
 * one for controllers bound to this registry, one for link inputs.
 */
#include "inputs/Inputs.h"

#include "inputs/InputController.h"
#include "inputs/MouseInput.h"
#include "inputs/MouseOverInput.h"
#include "inputs/NullInput.h"
#include "inputs/ToolTipInput.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"

namespace vantorel {

void RegisterInputs(ClassRegistry& registry) {
    registry.Input<TNullInput>("TNullInput");
    registry.Input<TMouseInput>("TMouseInput");
    registry.Input<TMouseOverInput>("TMouseOverInput");
    registry.Input<TToolTipInput>("TToolTipInput");

    MeterFactories factories;
    factories.MakeController = [&registry]() -> std::unique_ptr<TControllerContract> {
        return std::make_unique<TInputController>(&registry);
    };
    factories.MakeLinkInput = [](TVanObject& meter, const std::string& link,
                                 void* window) -> std::unique_ptr<TInputContract> {
        // A link input is a TMouseInput already allowed to act, with the link as its action and no
        // working folder worked out.
        auto input = std::make_unique<TMouseInput>();
        input->SetWindow(window);
        input->Meter = &meter;
        input->ActionAllowed = true;
        input->MouseAction = link;
        return input;
    };
    SetMeterFactories(std::move(factories));
}

} // namespace vantorel
