/*
 * Reads one sensor record from a shared memory block laid out as sensorblocks describes, named by
 * BlockName or else by the default block name. GetValue opens the block on each call and locates
 * the record's reading and type by the Sensor index. It narrows the reading to float and, when
 * asked, converts temperatures to Fahrenheit. GetXmlDescription opens the block again only to name
 * the sensor type.
 */
#include "collectors/MbmCollector.h"

#include <cstring>
#include <limits>

#include "platform/linux/SensorBlocks.h"
#include "platform/linux/SharedMemoryBlock.h"
#include "support/Language.h"
#include "support/NumberFormat.h"

namespace vantorel {

namespace sb = sensorblocks;

namespace {

// A double beyond the float range becomes an infinity, as the FPU would store it.
float ToSingle(double d) {
    // Values past either end become the matching infinity rather than going through a narrowing
    // conversion.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return float(d);
}

std::string BlockOf(const TMbmCollector& c) {
    return c.BlockName.empty() ? sb::kMbmName : c.BlockName;
}

// Offset of a field of record `sensor`, or false when the record cannot exist.
bool FieldOffset(int32_t sensor, size_t field, size_t& offset) {
    if (sensor < 0) return false;
    // The field of record n sits at the first-record offset plus n record sizes. Whether that lies
    // inside the block is left to Read.
    offset = sb::kMbmFirstRecord + sb::kMbmRecordSize * size_t(sensor) + field;
    return true;
}

} // namespace

const char* TMbmCollector::TypeName(int type) {
    static const char* const kNames[] = {"Unknown",  "Temperature", "Voltage",
                                         "Fanspeed", "Clockspeed",  "Percentage"};
    // Types 0 to 5 have names, and any other type gives an empty name.
    return type >= 0 && type < 6 ? kNames[type] : "";
}

void TMbmCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteInteger(section, "Sensor", Sensor);
    ini.WriteInteger(section, "MbmTemperature", Fahrenheit);
}

void TMbmCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // A missing key gives sensor 1 and Celsius.
    Sensor = ini.ReadInteger(section, "Sensor", 1);
    Fahrenheit = uint8_t(ini.ReadInteger(section, "MbmTemperature", 0));
}

std::unique_ptr<TSourceBase> TMbmCollector::Clone() const {
    auto copy = std::make_unique<TMbmCollector>();
    copy->Sensor = Sensor;
    copy->Fahrenheit = Fahrenheit;
    copy->BlockName = BlockName;
    return copy;
}

void TMbmCollector::ApplyDefaultText(TTextOutputContract& textOutput) {
    TSourceBase::ApplyDefaultText(textOutput);
    // Applying the default text also resets the sensor to 0 and the unit to Celsius.
    Sensor = 0;
    Fahrenheit = 0;
}

std::string TMbmCollector::GetValue() {
    SharedMemoryReader block(BlockOf(*this));
    if (!block.IsOpen()) return Translate("MotherBoardMonitor Not Active", "MBM_NOT_RUNNING");
    size_t readingAt = 0, typeAt = 0;
    double reading = 0;
    uint8_t type = 0;
    // A record past the end of the published block is never read.
    if (!FieldOffset(Sensor, sb::kMbmReadingOffset, readingAt) ||
        !FieldOffset(Sensor, sb::kMbmTypeOffset, typeAt) ||
        !block.Read(readingAt, &reading, sizeof reading) || !block.Read(typeAt, &type, 1))
        return Translate("[Invalid Sensor]", "INVALID_SENSOR");
    float x = ToSingle(reading);
    // A reading of 255 stays as it is, and only temperature records convert. For example, 40
    // becomes 104.
    if (Fahrenheit == 1 && x != 255.0f && type == sb::kMbmTemperature)
        x = ToSingle(double(x) * 1.8 + 32);
    return FloatToStr(x);
}

std::string TMbmCollector::GetXmlDescription() {
    std::string typeName;
    {
        SharedMemoryReader block(BlockOf(*this));
        size_t typeAt = 0;
        uint8_t type = 255;
        // A closed block shows "N/A", while a record whose type cannot be read leaves the type
        // empty.
        if (!block.IsOpen())
            typeName = "N/A";
        else if (FieldOffset(Sensor, sb::kMbmTypeOffset, typeAt) && block.Read(typeAt, &type, 1))
            typeName = TypeName(type);
    }
    // UNIT says Fahrenheit only for the value 1, the same test GetValue uses.
    return TSourceBase::GetXmlDescription() + "<MBM SENSOR=\"" + std::to_string(Sensor) +
           "\" TYPE=\"" + typeName + "\" UNIT=\"" + (Fahrenheit == 1 ? "FAHRENHEIT" : "CELSIUS") +
           "\" />";
}

} // namespace vantorel
