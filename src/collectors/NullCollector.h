#pragma once
// The source of decorations: its meter is painted once into the static layer when the config
// loads and then dropped.
#include "model/SourceBase.h"

namespace vantorel {

class TNullCollector : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {}
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Null: %v"; }
    std::string GetValue() override { return "Null"; }
    const char* ClassName() const override { return "TNullCollector"; }
    bool IsNullSource() const override { return true; }
};

} // namespace vantorel
