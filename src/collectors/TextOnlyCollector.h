#pragma once
// The source of meters whose output shows only its own fixed text: the value is empty.
#include "model/SourceBase.h"

namespace vantorel {

class TTextOnlyCollector : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {}
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "The text of your choice..."; }
    std::string GetValue() override { return std::string(); }
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TTextOnlyCollector"; }
};

} // namespace vantorel
