#pragma once
// What meter assembly needs of inputs and of a meter's input controller; the inputs layer
// implements them.
#include <memory>
#include <string>

#include "support/IniFile.h"

namespace vantorel {

class TVanObject;

class TInputContract {
public:
    virtual ~TInputContract() = default;
    virtual const char* ClassName() const = 0;
};

class TControllerContract {
public:
    virtual ~TControllerContract() = default;
    virtual void SetWindow(void* window) = 0;
    virtual void LoadFromIni(TCustomIniFile& ini, const std::string& section,
                             TVanObject& meter) = 0;
    virtual void AddInput(int eventId, std::unique_ptr<TInputContract> input) = 0;
    virtual void SetAllowInput(bool allow) = 0;
    virtual bool AllowInput() const = 0;

    // Value texts can carry actions and tooltips for the current value; the output hands them
    // over on every fetch after dropping those of the previous value.
    virtual void ResetDynamicInputs() {}
    virtual void SetDynamicAction(int eventId, const std::string& action, bool enabled,
                                  const std::string& param, bool paramEnabled) {}
    virtual void SetDynamicToolTip(int eventId, const std::string& text, bool enabled) {}

    // Event delivery from the client window: 0 nothing done, 1 the meter repainted itself,
    // 2 the whole frame needs rebuilding.
    virtual int DispatchEvent(int eventId, int x, int y, const std::string& text) { return 0; }
    virtual TInputContract* FindInput(int eventId) const { return nullptr; }
    virtual std::string GetInputClassName(int eventId) const { return {}; }
    // Stores the hover or window event id; true when it differs from the one before.
    virtual bool SetHoverState(int eventId) { return false; }
};

}  // namespace vantorel
