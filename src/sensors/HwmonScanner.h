#pragma once
// The machine's hardware monitors as the kernel lists them under /sys/class/hwmon: one entry
// per temperature, fan and voltage input, in a fixed order (temperatures, then fans, then
// voltages; within a kind by chip folder and input number), so block indexes stay the same
// from one start to the next.
#include <string>
#include <vector>

namespace vantorel {

enum class SensorKind { Temperature, Fan, Voltage };

struct HwmonSensor {
    SensorKind Kind = SensorKind::Temperature;
    std::string Chip;      // the chip's name file, e.g. "coretemp"
    std::string Label;     // the input's label file, else e.g. "temp1"
    std::string InputPath; // file with the raw reading
    // Last reading in the kernel's units: millidegrees, RPM, millivolts; valid when Ok.
    long long Raw = 0;
    bool Ok = false;
};

class HwmonScanner {
public:
    explicit HwmonScanner(std::string root = "/sys/class/hwmon") : root_(std::move(root)) {}

    // Lists the inputs anew; returns true when the list changed.
    bool Scan();
    // Reads every input once.
    void Update();
    const std::vector<HwmonSensor>& Sensors() const { return sensors_; }

    // Reading in display units: degrees Celsius, RPM or volts.
    static double Value(const HwmonSensor& s);
    static const char* Unit(SensorKind kind);

private:
    std::string root_;
    std::vector<HwmonSensor> sensors_;
};

} // namespace vantorel
