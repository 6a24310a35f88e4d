#pragma once
// One sensor of the Motherboard Monitor 5 block, read afresh on every look so the publisher may
// come and go at any time.
#include <cstdint>
#include <string>

#include "model/SourceBase.h"

namespace vantorel {

class TMbmCollector : public TSourceBase {
public:
    TMbmCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Value: %v"; }
    void ApplyDefaultText(TTextOutputContract& textOutput) override;
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TMbmCollector"; }

    int32_t Sensor = 0;
    uint8_t Fahrenheit = 0; // MbmTemperature
    // The block's name; tests point it at a block of their own.
    std::string BlockName;

    static const char* TypeName(int type);
};

} // namespace vantorel
