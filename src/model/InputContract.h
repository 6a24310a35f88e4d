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
};

}  // namespace vantorel
