#pragma once
// What every input type shares: the meter it acts for, the client window, the enabled state
// and whether its parameters came from the current value text.
#include <memory>
#include <string>
#include <string_view>

#include "model/InputContract.h"
#include "support/IniFile.h"

namespace vantorel {

class TVanObject;

class TInputBase : public TInputContract {
public:
    TInputBase() = default;
    ~TInputBase() override = default;
    TInputBase(const TInputBase&) = delete;
    TInputBase& operator=(const TInputBase&) = delete;

    // Input types write Type and their own keys first, then call this for State.
    virtual void SaveToIni(TCustomIniFile& ini, const std::string& section);
    virtual void Reserved(int value) {}
    // Input types read their own keys first, then call this for State.
    virtual void LoadFromIni(TCustomIniFile& ini, const std::string& section);
    virtual std::unique_ptr<TInputBase> Clone() const = 0;
    // The event ids handled, each in decimal followed by "|". Asked on every mouse move, so
    // it must be cheap; the text stays valid until the next call.
    virtual std::string_view ActionsProvided() = 0;
    // 0 nothing more to do, 1 the meter must be refreshed, 2 the whole window redrawn.
    virtual int PerformAction(int eventId, int x, int y, const std::string& text) = 0;
    virtual std::string GetDisplayName() const = 0;
    virtual void SetWindow(void* window) { Window = window; }

    TVanObject* Meter = nullptr; // not owned
    void* Window = nullptr;
    bool Dynamic = false;
    bool State = true;

protected:
    // The base part of Clone.
    void CopyBaseTo(TInputBase& other) const { other.State = State; }
};

} // namespace vantorel
