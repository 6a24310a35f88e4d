#pragma once
// Names and byte layouts of the two hardware-monitor blocks, shared by the sources that read
// them and the publisher that writes them. All fields little-endian.
#include <cstddef>

namespace vantorel::sensorblocks {

// Motherboard Monitor 5: 80-byte sensor records from offset 88.
inline constexpr const char* kMbmName = "$M$B$M$5$S$D$";
inline constexpr size_t kMbmFirstRecord = 88;
inline constexpr size_t kMbmRecordSize = 80;
inline constexpr size_t kMbmTypeOffset =
    0; // 1 byte: 0 unknown, 1 temp, 2 volt, 3 fan, 4 clock, 5 %
inline constexpr size_t kMbmReadingOffset = 16; // 64-bit float
inline constexpr size_t kMbmRecords = 100;      // records the publisher provides
enum MbmType : unsigned char {
    kMbmUnknown = 0,
    kMbmTemperature,
    kMbmVoltage,
    kMbmFan,
    kMbmClock,
    kMbmPercentage
};

// SpeedFan: version word, then three arrays of 32 signed 32-bit entries.
inline constexpr const char* kSpeedfanName = "SFSharedMemory_ALM";
inline constexpr size_t kSpeedfanVersionOffset = 0;
inline constexpr size_t kSpeedfanTemps = 18;  // hundredths of a degree Celsius
inline constexpr size_t kSpeedfanFans = 146;  // revolutions per minute
inline constexpr size_t kSpeedfanVolts = 274; // hundredths of a volt
inline constexpr size_t kSpeedfanEntries = 32;
inline constexpr size_t kSpeedfanSize = kSpeedfanVolts + 4 * kSpeedfanEntries;

} // namespace vantorel::sensorblocks
