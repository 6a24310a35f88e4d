#pragma once
// One temperature, fan or voltage of the SpeedFan block, read afresh on every look.
#include <cstdint>
#include <string>

#include "model/SourceBase.h"

namespace vantorel {

class TSpeedfanCollector : public TSourceBase {
public:
    TSpeedfanCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Value: %v"; }
    void ApplyDefaultText(TTextOutputContract& textOutput) override;
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TSpeedfanCollector"; }

    int32_t Sensor = 0;
    uint8_t Kind = 0;       // SensorType: 0 temperature, 1 fan, 2 voltage, else temperature
    uint8_t Fahrenheit = 0; // SFTemperature
    // The block's name; tests point it at a block of their own.
    std::string BlockName;
};

} // namespace vantorel
