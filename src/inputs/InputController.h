#pragma once
// A meter's inputs: loads them from the config, delivers events to them and lets the meter's
// value text set some of their parameters for as long as that value stands.
#include <memory>
#include <string>
#include <vector>

#include "inputs/InputBase.h"
#include "model/InputContract.h"

namespace vantorel {

class ClassRegistry;

// One registration. A tooltip or mouse-over input is registered twice and owned once.
struct TInputControl {
    int EventId = 0;
    std::shared_ptr<TInputBase> Input;
    std::string InputClassName;
};

class TInputController : public TControllerContract {
public:
    // Input classes come from `registry` (the global one when none is given); it must outlive
    // the controller.
    explicit TInputController(const ClassRegistry* registry = nullptr);
    ~TInputController() override;
    TInputController(const TInputController&) = delete;
    TInputController& operator=(const TInputController&) = delete;

    void SetWindow(void* window) override { Window = window; }
    // Reads [section] and its input sections "<section> Input 0", "... Input 1", up to the
    // first missing one.
    void LoadFromIni(TCustomIniFile& ini, const std::string& section, TVanObject& meter) override;
    // Inputs that are not input types (TInputBase) are dropped.
    void AddInput(int eventId, std::unique_ptr<TInputContract> input) override;
    void AddInput(int eventId, std::shared_ptr<TInputBase> input);
    void SetAllowInput(bool allow) override { allowInput_ = allow; }
    bool AllowInput() const override { return allowInput_; }
    void Clear();

    TInputBase* FindInput(int eventId) const override;
    std::string GetInputClassName(int eventId) const override;
    bool SetHoverState(int eventId) override;
    // The first enabled input under the id that lists the id acts; a result of 1 re-reads the
    // meter's source and repaints its output. An input may run the client's events while it
    // acts, and those may free this controller: it is not touched afterwards then.
    int DispatchEvent(int eventId, int x, int y, const std::string& text) override;

    void SetDynamicAction(int eventId, const std::string& text, bool dynamic,
                          const std::string& workingFolder, bool workOutFolder) override;
    void SetDynamicToolTip(int eventId, const std::string& text, bool dynamic) override;
    void ResetDynamicInputs() override;

    const std::vector<TInputControl>& Inputs() const { return inputs_; }
    int HoverState() const { return hoverState_; }

    TVanObject* Meter = nullptr; // not owned
    void* Window = nullptr;

private:
    const ClassRegistry* registry_;
    bool allowInput_ = false;
    int hoverState_ = 0;
    std::vector<TInputControl> inputs_;
    // Cleared when the controller goes, so a dispatch that outlives it knows.
    std::shared_ptr<bool> alive_;
};

} // namespace vantorel
