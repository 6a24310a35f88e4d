/*
 * Reads one SpeedFan value from the shared-memory block on every GetValue, with nothing cached: it
 * opens the block by BlockName, or the standard name when that is empty, checks for the version-1
 * layout, then reads a 32-bit integer from the temperature, fan or voltage array. Sensor, Kind and
 * Fahrenheit are kept in the ini as Sensor, SensorType and SFTemperature.
 */
#include "collectors/SpeedfanCollector.h"

#include "platform/linux/SensorBlocks.h"
#include "platform/linux/SharedMemoryBlock.h"
#include "support/Language.h"
#include "support/NumberFormat.h"

namespace vantorel {

namespace sb = sensorblocks;

void TSpeedfanCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteInteger(section, "Sensor", Sensor);
    ini.WriteInteger(section, "SensorType", Kind);
    ini.WriteInteger(section, "SFTemperature", Fahrenheit);
}

void TSpeedfanCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // A section with no Sensor key starts at sensor 1, while a new collector and ApplyDefaultText
    // use 0.
    Sensor = ini.ReadInteger(section, "Sensor", 1);
    Kind = uint8_t(ini.ReadInteger(section, "SensorType", 0));
    Fahrenheit = uint8_t(ini.ReadInteger(section, "SFTemperature", 0));
}

std::unique_ptr<TSourceBase> TSpeedfanCollector::Clone() const {
    auto copy = std::make_unique<TSpeedfanCollector>();
    copy->Sensor = Sensor;
    copy->Kind = Kind;
    copy->Fahrenheit = Fahrenheit;
    copy->BlockName = BlockName;
    return copy;
}

void TSpeedfanCollector::ApplyDefaultText(TTextOutputContract& textOutput) {
    TSourceBase::ApplyDefaultText(textOutput);
    Sensor = 0;
    Kind = 0;
    Fahrenheit = 0;
}

std::string TSpeedfanCollector::GetValue() {
    SharedMemoryReader block(BlockName.empty() ? sb::kSpeedfanName : BlockName);
    if (!block.IsOpen()) return Translate("SpeedFan Not Active", "SPEEDFAN_NOT_RUNNING");
    uint16_t version = 0;
    // A block too short for the whole version-1 layout is not a version-1 block.
    if (!block.Read(sb::kSpeedfanVersionOffset, &version, sizeof version) || version != 1 ||
        block.Size() < sb::kSpeedfanSize)
        return Translate("Unsupported SpeedFan version", "UNKNOWN_SPEEDFAN_VERSION");
    // Checked before the index becomes an offset; a negative one would wrap when cast to size_t.
    if (Sensor < 0 || size_t(Sensor) >= sb::kSpeedfanEntries)
        return Translate("[Invalid Sensor]", "INVALID_SENSOR");
    // Kind 1 picks fans and 2 voltages; any other value, known or not, reads temperatures.
    const size_t array = Kind == 1   ? sb::kSpeedfanFans
                         : Kind == 2 ? sb::kSpeedfanVolts
                                     : sb::kSpeedfanTemps;
    int32_t raw = 0;
    // Each entry is 4 bytes, so sensor 3 is read 12 bytes past the array's start.
    if (!block.Read(array + 4 * size_t(Sensor), &raw, sizeof raw))
        return Translate("Unsupported SpeedFan version", "UNKNOWN_SPEEDFAN_VERSION");
    // Fan speeds are whole numbers; temperatures and voltages are stored in hundredths, so a raw
    // 4250 becomes 42.5.
    float x = Kind == 1 ? float(raw) : float(double(raw) / 100);
    // Only temperatures are converted, and 0 stays 0 rather than showing 32; 42.5 becomes 108.5.
    if (Fahrenheit == 1 && x != 0.0f && Kind == 0) x = float(double(x) * 1.8 + 32);
    return FloatToStr(x);
}

std::string TSpeedfanCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<SPEEDFAN SENSOR=\"" + std::to_string(Sensor) +
           "\" SENSORTYPE=\"" + std::to_string(Kind) + "\" UNIT=\"" +
           (Fahrenheit == 1 ? "FAHRENHEIT" : "CELSIUS") + "\" />";
}

} // namespace vantorel
