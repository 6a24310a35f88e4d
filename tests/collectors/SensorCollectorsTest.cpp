/*
 * Publishes hand-built sensor blocks in shared memory with SharedMemoryWriter and checks what
 * TMbmCollector and TSpeedfanCollector read from them. Each collector finds its block by BlockName
 * and picks a reading by Sensor, and for SpeedFan also by Kind. It returns the reading as text,
 * with Fahrenheit conversion, range checks and fixed messages for a missing or unusable block. A
 * block exists only while its writer lives, so one collector can watch a block appear and vanish.
 * The last tests cover INI round trips, default text and XML descriptions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <vector>

#include "collectors/MbmCollector.h"
#include "collectors/SpeedfanCollector.h"
#include "platform/linux/SensorBlocks.h"
#include "platform/linux/SharedMemoryBlock.h"
#include "support/IniFile.h"

namespace vantorel {
namespace {

namespace sb = sensorblocks;

// Keeps the last text given to SetFormatText, so a test can check what ApplyDefaultText chose.
struct NullText : TTextOutputContract {
    std::string text;
    void SetFormatText(const std::string& t) override { text = t; }
};

// A block of this test process's own, so runs never meet a real publisher.
std::string UniqueName(const char* what) {
    // The process id keeps test processes running at once apart, and `what` keeps this process's
    // tests apart.
    return std::string("vantorel-test-") + what + "-" + std::to_string(getpid());
}

// One MBM record as the tests fill it: the type byte goes at the record's start and the reading,
// as an 8-byte double, 16 bytes in.
struct MbmRecord {
    uint8_t type;
    double reading;
};

void PublishMbm(SharedMemoryWriter& w, const std::string& name,
                const std::vector<MbmRecord>& records, size_t cut = 0) {
    std::string error;
    // The block is sized for every record, less `cut` bytes from its end. A fatal assertion in
    // this void helper returns only from the helper.
    ASSERT_TRUE(
        w.Create(name, sb::kMbmFirstRecord + sb::kMbmRecordSize * records.size() - cut, error))
        << error;
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = sb::kMbmFirstRecord + sb::kMbmRecordSize * i;
        w.Write(at, &records[i].type, 1);
        w.Write(at + 16, &records[i].reading, 8);
    }
}

// SpeedFan layout as written here: a 2-byte version at 0, then 32 four-byte slots for each kind,
// with temperatures at 18, fans at 146 (18 + 32×4) and voltages at 274. Temperatures and voltages
// are hundredths, so 4550 reads 45.5 and 165 reads 1.65.
void PublishSpeedfan(SharedMemoryWriter& w, const std::string& name, uint16_t version,
                     size_t size = sb::kSpeedfanSize) {
    std::string error;
    ASSERT_TRUE(w.Create(name, size, error)) << error;
    w.Write(0, &version, 2);
    const int32_t temps[] = {4550, 0, -1250, 2500};
    const int32_t fans[] = {1234, 0};
    const int32_t volts[] = {165, 1200};
    for (size_t i = 0; i < 4; ++i) w.Write(18 + 4 * i, &temps[i], 4);
    for (size_t i = 0; i < 2; ++i) w.Write(146 + 4 * i, &fans[i], 4);
    for (size_t i = 0; i < 2; ++i) w.Write(274 + 4 * i, &volts[i], 4);
}

TEST(MbmCollector, ReadsEachSensorThroughA32BitFloatWithTheFahrenheitRules) {
    const std::string name = UniqueName("mbm");
    SharedMemoryWriter block;
    PublishMbm(block, name,
               {{1, 45.5},
                {2, 1.65},
                {3, 2400},
                {1, 255},
                {5, 37.25},
                {9, 12},
                {1, 1e300},
                {1, std::numeric_limits<double>::quiet_NaN()},
                {1, 3e38}});
    // 113.9 is 45.5 × 1.8 + 32, and the double 1.65 narrowed to a float prints as
    // 1.64999997615814. 1e300 is past the float range, so it shows INF even in Celsius, while 3e38
    // fits a float but 3e38 × 1.8 does not. Sensor 9 is one past the nine records.
    struct Case {
        int sensor, fahrenheit;
        const char* want;
    } cases[] = {
        {0, 0, "45.5"},
        {0, 1, "113.900001525879"}, // 45.5 °C via 32-bit float
        {1, 0, "1.64999997615814"},
        {1, 1, "1.64999997615814"}, // voltage never converted
        {2, 1, "2400"},
        {3, 1, "255"}, // 255 is not converted
        {4, 1, "37.25"},
        {5, 1, "12"},   // unknown type as published
        {0, 2, "45.5"}, // only 1 means Fahrenheit
        {6, 0, "INF"},
        {7, 1, "NAN"},
        {8, 1, "INF"}, // foreign readings
        {9, 0, "[Invalid Sensor]"},
        {-1, 0, "[Invalid Sensor]"}, // outside the block
    };
    for (const auto& c : cases) {
        TMbmCollector mbm;
        mbm.BlockName = name;
        mbm.Sensor = c.sensor;
        mbm.Fahrenheit = uint8_t(c.fahrenheit);
        EXPECT_EQ(mbm.GetValue(), c.want) << "sensor " << c.sensor << " F=" << c.fahrenheit;
    }
}

TEST(MbmCollector, ShortBlockNeverReadsPastItsEndAndPublisherMayComeAndGo) {
    const std::string name = UniqueName("mbm-short");
    TMbmCollector mbm;
    mbm.BlockName = name;
    mbm.Sensor = 1;
    EXPECT_EQ(mbm.GetValue(), "MotherBoardMonitor Not Active");
    {
        SharedMemoryWriter block;
        // The second record lacks its last bytes: its reading ends at byte 88+80+24.
        PublishMbm(block, name, {{1, 20}, {1, 30}}, 80 - 23);
        EXPECT_EQ(mbm.GetValue(), "[Invalid Sensor]");
        mbm.Sensor = 0;
        EXPECT_EQ(mbm.GetValue(), "20");
    }
    // The writer went out of scope and took the block with it; a later block under the same name
    // is found by the same collector.
    EXPECT_EQ(mbm.GetValue(), "MotherBoardMonitor Not Active");
    SharedMemoryWriter again;
    PublishMbm(again, name, {{1, 21}});
    EXPECT_EQ(mbm.GetValue(), "21");
}

TEST(MbmCollector, SettingsDefaultsAndDescription) {
    auto ini = TMemIniFile::FromText("[S]\nType=TMbmCollector\n");
    TMbmCollector loaded;
    // A section without Sensor loads it as 1, yet ApplyDefaultText sets it to 0 along with the
    // text.
    loaded.LoadFromIni(ini, "S");
    EXPECT_EQ(loaded.Sensor, 1);
    NullText text;
    loaded.ApplyDefaultText(text);
    EXPECT_EQ(text.text, "Value: %v");
    EXPECT_EQ(loaded.Sensor, 0);

    // MbmTemperature is the INI key for Fahrenheit: a clone saves it under the same name, and the
    // description shows it as UNIT="FAHRENHEIT".
    auto ini2 = TMemIniFile::FromText("[S]\nSensor=4\nMbmTemperature=1\n");
    TMbmCollector mbm;
    mbm.LoadFromIni(ini2, "S");
    TMemIniFile saved;
    mbm.Clone()->SaveToIni(saved, "X");
    EXPECT_EQ(saved.ReadString("X", "Type", ""), "TMbmCollector");
    EXPECT_EQ(saved.ReadInteger("X", "Sensor", 0), 4);
    EXPECT_EQ(saved.ReadInteger("X", "MbmTemperature", 0), 1);

    // Nothing is published under this new name yet, so TYPE is N/A. Once record 1 has type 3 it
    // reads Fanspeed, and sensor 9, past the two records, gives an empty TYPE.
    mbm.BlockName = UniqueName("mbm-xml");
    mbm.Sensor = 1;
    EXPECT_NE(mbm.GetXmlDescription().find("<MBM SENSOR=\"1\" TYPE=\"N/A\" UNIT=\"FAHRENHEIT\" />"),
              std::string::npos);
    SharedMemoryWriter block;
    PublishMbm(block, mbm.BlockName, {{1, 1}, {3, 1}});
    EXPECT_NE(mbm.GetXmlDescription().find("TYPE=\"Fanspeed\""), std::string::npos);
    mbm.Sensor = 9;
    EXPECT_NE(mbm.GetXmlDescription().find("TYPE=\"\""), std::string::npos);
}

TEST(SpeedfanCollector, EveryKindAndConversionCase) {
    const std::string name = UniqueName("sf");
    SharedMemoryWriter block;
    PublishSpeedfan(block, name, 1);
    // Sensor indexes a slot within the kind: 31 is the last temperature slot and reads 0, and 32
    // is out of range. Kind 1 reads fans and kind 2 voltages, whose slot 1 holds 1200, read as 12.
    // The −1250 in slot 2 is −12.5 °C, and −12.5 × 1.8 + 32 = 9.5.
    struct Case {
        int sensor, kind, fahrenheit;
        const char* want;
    } cases[] = {
        {0, 0, 0, "45.5"},
        {0, 0, 1, "113.900001525879"},
        {1, 0, 1, "0"},    // 0 stays 0
        {2, 0, 1, "9.5"},  // -12.5 °C
        {0, 1, 1, "1234"}, // fans never converted
        {0, 2, 0, "1.64999997615814"},
        {1, 2, 1, "12"},
        {0, 7, 1, "45.5"}, // other kinds read temperatures, unconverted
        {3, 0, 3, "25"},
        {31, 0, 0, "0"},
        {32, 0, 0, "[Invalid Sensor]"},
        {-1, 1, 0, "[Invalid Sensor]"},
    };
    for (const auto& c : cases) {
        TSpeedfanCollector sf;
        sf.BlockName = name;
        sf.Sensor = c.sensor;
        sf.Kind = uint8_t(c.kind);
        sf.Fahrenheit = uint8_t(c.fahrenheit);
        EXPECT_EQ(sf.GetValue(), c.want) << c.sensor << "/" << c.kind << "/" << c.fahrenheit;
    }
}

TEST(SpeedfanCollector, MissingWrongVersionShortAndForeignBlocks) {
    const std::string name = UniqueName("sf-bad");
    TSpeedfanCollector sf;
    sf.BlockName = name;
    EXPECT_EQ(sf.GetValue(), "SpeedFan Not Active");
    struct Case {
        uint16_t version;
        size_t size;
        const char* want;
    } cases[] = {
        {2, sb::kSpeedfanSize, "Unsupported SpeedFan version"},
        {1, sb::kSpeedfanSize - 1, "Unsupported SpeedFan version"}, // short
        {1, 2, "Unsupported SpeedFan version"},
        {1, sb::kSpeedfanSize + 1000, "45.5"}, // longer blocks are fine
    };
    for (const auto& c : cases) {
        SharedMemoryWriter block;
        PublishSpeedfan(block, name, c.version, c.size);
        EXPECT_EQ(sf.GetValue(), c.want) << c.version << " " << c.size;
    }
    {
        // A block of one byte has no version word at all.
        SharedMemoryWriter tiny;
        std::string error;
        ASSERT_TRUE(tiny.Create(name, 1, error));
        EXPECT_EQ(sf.GetValue(), "Unsupported SpeedFan version");
    }
    EXPECT_EQ(sf.GetValue(), "SpeedFan Not Active");
}

TEST(SpeedfanCollector, SettingsDefaultsAndDescription) {
    auto ini = TMemIniFile::FromText("[S]\nType=TSpeedfanCollector\n");
    TSpeedfanCollector sf;
    sf.LoadFromIni(ini, "S");
    // Missing keys load as Sensor 1 and Kind 0. SensorType and SFTemperature are the INI keys for
    // Kind and Fahrenheit, as the saved clone and the description show.
    EXPECT_EQ(sf.Sensor, 1);
    EXPECT_EQ(sf.Kind, 0);
    auto ini2 = TMemIniFile::FromText("[S]\nSensor=3\nSensorType=2\nSFTemperature=1\n");
    sf.LoadFromIni(ini2, "S");
    TMemIniFile saved;
    sf.Clone()->SaveToIni(saved, "X");
    EXPECT_EQ(saved.ReadInteger("X", "Sensor", 0), 3);
    EXPECT_EQ(saved.ReadInteger("X", "SensorType", 0), 2);
    EXPECT_EQ(saved.ReadInteger("X", "SFTemperature", 0), 1);
    sf.BlockName = UniqueName("sf-xml");
    EXPECT_NE(sf.GetXmlDescription().find(
                  "<SPEEDFAN SENSOR=\"3\" SENSORTYPE=\"2\" UNIT=\"FAHRENHEIT\" />"),
              std::string::npos);
    NullText text;
    // Unlike loading, which gave Sensor 1, ApplyDefaultText resets Sensor, Kind and Fahrenheit all
    // to 0.
    sf.ApplyDefaultText(text);
    EXPECT_EQ(sf.Sensor, 0);
    EXPECT_EQ(sf.Kind, 0);
    EXPECT_EQ(sf.Fahrenheit, 0);
}

// The default names are compared as literal strings; SharedMemoryPath puts a slash before the
// name.
TEST(SensorBlocks, DefaultNamesAreTheMonitorsOwn) {
    EXPECT_STREQ(sb::kMbmName, "$M$B$M$5$S$D$");
    EXPECT_STREQ(sb::kSpeedfanName, "SFSharedMemory_ALM");
    EXPECT_EQ(SharedMemoryPath(sb::kSpeedfanName), "/SFSharedMemory_ALM");
}

} // namespace
} // namespace vantorel
