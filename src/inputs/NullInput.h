#pragma once
// The input that handles nothing; a missing Type in an input section gives one.
#include "inputs/InputBase.h"

namespace vantorel {

class TNullInput : public TInputBase {
public:
    const char* ClassName() const override { return "TNullInput"; }
    // Only Type: a null input has no keys, not even State.
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {}
    std::unique_ptr<TInputBase> Clone() const override;
    std::string_view ActionsProvided() override { return {}; }
    int PerformAction(int eventId, int x, int y, const std::string& text) override { return 0; }
    std::string GetDisplayName() const override { return {}; }
};

} // namespace vantorel
