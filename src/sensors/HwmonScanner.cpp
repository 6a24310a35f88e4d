/*
 * Lists the temperature, fan and voltage inputs of the hwmon folders under a root and reads them.
 * Scan walks each chip folder and its device/ subfolder, orders the inputs through a sorted map
 * and replaces the list only when the paths change. Update rereads each listed input into Raw and
 * Ok, and Value and Unit turn that reading into display units.
 */
#include "sensors/HwmonScanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

namespace vantorel {

namespace fs = std::filesystem;

namespace {

// Small sysfs files only; anything longer than a line is cut.
bool ReadLine(const std::string& path, std::string& out) {
    // O_NONBLOCK keeps the open from waiting on an odd file. One read of at most 127 bytes is
    // taken, and an empty file gives an empty line with true.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buf[128];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n < 0) return false;
    out.assign(buf, size_t(n));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r'))
        out.pop_back();
    // After trailing blanks are cut, only the first line is kept.
    if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
    return true;
}

// "temp12_input" -> prefix "temp", number 12.
bool ParseInput(const std::string& name, std::string& prefix, int& number) {
    static const std::string kSuffix = "_input";
    if (name.size() <= kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    std::string stem = name.substr(0, name.size() - kSuffix.size());
    size_t digits = stem.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0) return false;
    prefix = stem.substr(0, digits);
    std::string num = stem.substr(digits);
    // At most six digits keeps atoi inside int. "temp1a_input" fails here, and "curr1_input" fails
    // the prefix check below.
    if (num.empty() || num.size() > 6 || num.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::atoi(num.c_str());
    return prefix == "temp" || prefix == "fan" || prefix == "in";
}

// Numeric order of "hwmon10" after "hwmon9".
int FolderNumber(const std::string& name) {
    size_t d = name.find_first_of("0123456789");
    // "hwmon10" gives 10; a name with no digit gives -1 and so sorts first within its kind.
    return d == std::string::npos ? -1 : std::atoi(name.c_str() + d);
}

} // namespace

bool HwmonScanner::Scan() {
    struct Key {
        int kind, folder, number;
        std::string folderName;
        // Sorts by kind (temperature, fan, voltage), then by folder number so hwmon9 precedes
        // hwmon10, then by folder name to split equal numbers, then by input number.
        bool operator<(const Key& o) const {
            return std::tie(kind, folder, folderName, number) <
                   std::tie(o.kind, o.folder, o.folderName, o.number);
        }
    };
    std::map<Key, HwmonSensor> found;
    std::error_code ec;
    for (const auto& chipEntry : fs::directory_iterator(root_, ec)) {
        const std::string folderName = chipEntry.path().filename().string();
        // Older drivers keep their files one level down, in device/.
        for (const fs::path& dir : {chipEntry.path(), chipEntry.path() / "device"}) {
            std::string chip;
            // Chip name: the folder's own name file, else the chip folder's, else the folder name
            // itself.
            if (!ReadLine((dir / "name").string(), chip) &&
                !ReadLine((chipEntry.path() / "name").string(), chip))
                chip = folderName;
            std::error_code ec2;
            for (const auto& file : fs::directory_iterator(dir, ec2)) {
                std::string prefix;
                int number = 0;
                if (!ParseInput(file.path().filename().string(), prefix, number)) continue;
                HwmonSensor s;
                s.Kind = prefix == "temp"  ? SensorKind::Temperature
                         : prefix == "fan" ? SensorKind::Fan
                                           : SensorKind::Voltage;
                s.Chip = chip;
                if (!ReadLine((dir / (prefix + std::to_string(number) + "_label")).string(),
                              s.Label) ||
                    s.Label.empty())
                    s.Label = prefix + std::to_string(number);
                s.InputPath = file.path().string();
                // emplace keeps the first entry for a key, so an input seen in both the chip
                // folder and device/ keeps the chip folder's path.
                found.emplace(Key{int(s.Kind), FolderNumber(folderName), number, folderName},
                              std::move(s));
            }
        }
    }
    std::vector<HwmonSensor> list;
    for (auto& [key, s] : found) list.push_back(std::move(s));
    // Changed means a different count or a different path at some position. An unchanged scan
    // keeps the old list with its last readings.
    bool changed = list.size() != sensors_.size();
    for (size_t i = 0; !changed && i < list.size(); ++i)
        changed = list[i].InputPath != sensors_[i].InputPath;
    if (changed) sensors_ = std::move(list);
    return changed;
}

void HwmonScanner::Update() {
    for (auto& s : sensors_) {
        std::string text;
        char* end = nullptr;
        // Ok is cleared first, so an unreadable or unparsable input shows as unreadable while Raw
        // keeps its old value.
        s.Ok = false;
        if (!ReadLine(s.InputPath, text) || text.empty()) continue;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be a number: "45000" passes, while "45000 x" leaves end on the space
        // and fails.
        if (end && *end == '\0') {
            s.Raw = v;
            s.Ok = true;
        }
    }
}

double HwmonScanner::Value(const HwmonSensor& s) {
    // Fans pass through in RPM; millidegrees and millivolts are divided by 1000, so 45000 becomes
    // 45.0 °C and 1200 becomes 1.2 V.
    return s.Kind == SensorKind::Fan ? double(s.Raw) : double(s.Raw) / 1000.0;
}

const char* HwmonScanner::Unit(SensorKind kind) {
    switch (kind) {
    case SensorKind::Temperature:
        return "°C";
    case SensorKind::Fan:
        return "RPM";
    case SensorKind::Voltage:
        return "V";
    }
    return "";
}

} // namespace vantorel
