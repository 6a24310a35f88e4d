/*
 * Holds a meter's inputs as entries of event id, shared input and class name, filled by
 * LoadFromIni or AddInput. DispatchEvent lets the first fitting entry act and refreshes the meter
 * when the input asks for it. The Dynamic setters change the parameters of the input found under
 * an id, and ResetDynamicInputs puts back those still marked Dynamic. A shared alive flag tells a
 * running dispatch whether the controller was destroyed in the meantime.
 */
#include "inputs/InputController.h"

#include "inputs/InputEvents.h"
#include "inputs/MouseInput.h"
#include "inputs/ToolTipInput.h"
#include "model/ClassRegistry.h"
#include "model/VanObject.h"
#include "support/Logger.h"
#include "support/Text.h"

namespace vantorel {

TInputController::TInputController(const ClassRegistry* registry)
    : registry_(registry ? registry : &ClassRegistry::Global()),
      alive_(std::make_shared<bool>(true)) {}

TInputController::~TInputController() {
    *alive_ = false;
    Clear();
}

void TInputController::Clear() {
    // Moved out first: an input's destructor must not see a half-emptied list.
    std::vector<TInputControl> old;
    old.swap(inputs_);
}

void TInputController::LoadFromIni(TCustomIniFile& ini, const std::string& section,
                                   TVanObject& meter) {
    Meter = &meter;
    Clear();
    allowInput_ = ini.ReadBool(section, "AllowInput", false);
    if (!allowInput_) return;
    int count = 0;
    while (ini.SectionExists(section + " Input " + std::to_string(count))) ++count;
    for (int m = 0; m < count; ++m) {
        const std::string s = section + " Input " + std::to_string(m);
        std::string type = ini.ReadString(s, "Type", "Error");
        const int action = ini.ReadInteger(s, "Action", 0);
        if (type == "Error") type = "TNullInput";
        // An input whose Action is 0 or missing is not created at all.
        if (action == 0) continue;
        std::unique_ptr<TInputContract> made = registry_->CreateInput(type);
        auto* base = dynamic_cast<TInputBase*>(made.get());
        if (!base) continue;
        // Released only after the cast succeeded; an object of another kind is freed by `made` at
        // the continue.
        made.release();
        std::shared_ptr<TInputBase> input(base);
        input->SetWindow(Window);
        input->LoadFromIni(ini, s);
        input->Meter = &meter;
        AddInput(action, input);
        // By the class made rather than the Type text, which the registry matches in any
        // case: these inputs must hear the cursor leave the meter.
        const std::string madeClass = input->ClassName();
        if (madeClass == "TToolTipInput" || madeClass == "TMouseOverInput")
            AddInput(InputEvent::kNotOverMeter, input);
    }
}

void TInputController::AddInput(int eventId, std::unique_ptr<TInputContract> input) {
    auto* base = dynamic_cast<TInputBase*>(input.get());
    if (!base) return;
    input.release();
    AddInput(eventId, std::shared_ptr<TInputBase>(base));
}

void TInputController::AddInput(int eventId, std::shared_ptr<TInputBase> input) {
    if (!input) return;
    // Each added input gets the controller's current window; a later SetWindow on the controller
    // does not reach inputs already added.
    input->SetWindow(Window);
    std::string name = input->ClassName();
    inputs_.push_back({eventId, std::move(input), std::move(name)});
}

TInputBase* TInputController::FindInput(int eventId) const {
    // The first registration wins: with two entries under one id, the second is never returned.
    for (const auto& entry : inputs_)
        if (entry.EventId == eventId) return entry.Input.get();
    return nullptr;
}

std::string TInputController::GetInputClassName(int eventId) const {
    for (const auto& entry : inputs_)
        if (entry.EventId == eventId) return entry.InputClassName;
    return {};
}

bool TInputController::SetHoverState(int eventId) {
    const bool changed = eventId != hoverState_;
    hoverState_ = eventId;
    return changed;
}

int TInputController::DispatchEvent(int eventId, int x, int y, const std::string& text) {
    for (const auto& entry : inputs_) {
        // Disabled inputs are skipped, and so is one registered under an id it does not list (a
        // TMouseInput under drag id 5007); the search then goes on to later entries.
        if (entry.EventId != eventId || !entry.Input->State) continue;
        if (!ListsAction(entry.Input->ActionsProvided(), eventId)) continue;
        // Held here: the action may run the client's events, which may free this controller
        // and its inputs (a reload) before it returns.
        std::shared_ptr<TInputBase> input = entry.Input;
        std::shared_ptr<bool> alive = alive_;
        const int result = input->PerformAction(eventId, x, y, text);
        // The controller is gone, so its members, Meter included, must not be read.
        if (!*alive) return result;
        // Only a result of 1 refreshes here; 2 is handed back for the caller to redraw the window.
        if (result == 1 && Meter) {
            if (Meter->Source) Meter->Source->GetValue(); // lets the source note the action
            if (Meter->Output) Meter->Output->Paint();
        }
        return result;
    }
    return 0;
}

void TInputController::SetDynamicAction(int eventId, const std::string& text, bool dynamic,
                                        const std::string& workingFolder, bool workOutFolder) {
    auto* mouse = dynamic_cast<TMouseInput*>(FindInput(eventId));
    if (!mouse) return;
    mouse->ActionAllowed = true;
    mouse->MouseAction = text;
    mouse->WorkOutDir = workOutFolder;
    mouse->WorkingDir = workingFolder;
    // Dynamic marks the input for ResetDynamicInputs, which passes false and so clears the mark.
    mouse->Dynamic = dynamic;
}

void TInputController::SetDynamicToolTip(int eventId, const std::string& text, bool dynamic) {
    Log(text, "TInputController", "SetDynamicToolTip");
    auto* tip = dynamic_cast<TToolTipInput*>(FindInput(eventId));
    if (!tip) return;
    tip->allowToolTip = true;
    if (text.empty()) {
        tip->CurrentText = tip->DefaultText;
    } else {
        // "%vl" in the very first place counts as absent: the whole text is replaced.
        const size_t at = FindText(tip->CurrentText, "%vl");
        tip->CurrentText = at != std::string::npos && at > 0
                               ? ReplaceAllText(tip->CurrentText, "%vl", text)
                               : text;
    }
    tip->Dynamic = dynamic;
}

void TInputController::ResetDynamicInputs() {
    using namespace InputEvent;
    auto resetMouse = [this](int id) {
        if (TInputBase* input = FindInput(id); input && input->Dynamic)
            SetDynamicAction(id, "", false, "", false);
    };
    for (int id : {kLeftClick, kRightClick, kMiddleClick, kLeftDoubleClick, kRightDoubleClick,
                   kMiddleDoubleClick})
        resetMouse(id);
    if (TInputBase* input = FindInput(kOverMeter); input && input->Dynamic)
        SetDynamicToolTip(kOverMeter, "", false);
    resetMouse(kFilesDropped);
}

} // namespace vantorel
