// vantorel-sensors: publishes the machine's hardware monitors in the two shared-memory blocks
// the hardware-monitor sources read, once a second, until SIGTERM or SIGINT; then removes them.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/SensorBlocks.h"
#include "platform/linux/SharedMemoryBlock.h"
#include "sensors/HwmonScanner.h"

using namespace vantorel;
namespace sb = sensorblocks;

namespace {

// Command-line settings. The block names default to the names in SensorBlocks, and the update
// interval is in milliseconds.
struct Options {
    std::string hwmon = "/sys/class/hwmon";
    std::string mbmName = sb::kMbmName;
    std::string speedfanName = sb::kSpeedfanName;
    long intervalMs = 1000;
    bool list = false;
};

void Usage(FILE* to) {
    std::fprintf(
        to, "usage: vantorel-sensors [--list] [--hwmon DIR] [--interval MS]\n"
            "                        [--mbm-name NAME] [--speedfan-name NAME]\n"
            "Publishes temperatures, fans and voltages for TMbmCollector and TSpeedfanCollector.\n"
            "--list prints each sensor's block indexes, chip, label and reading, and exits.\n");
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value. It returns false when the option is last,
        // which makes the whole parse fail.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--list")
            o.list = true;
        else if (a == "--hwmon") {
            if (!value(o.hwmon)) return false;
        } else if (a == "--mbm-name") {
            if (!value(o.mbmName)) return false;
        } else if (a == "--speedfan-name") {
            if (!value(o.speedfanName)) return false;
        } else if (a == "--interval") {
            if (!value(v)) return false;
            char* end = nullptr;
            o.intervalMs = std::strtol(v.c_str(), &end, 10);
            // The whole text must be a number from 50 to 3600000 ms; "1s" and "20" are both
            // rejected.
            if (!end || *end || o.intervalMs < 50 || o.intervalMs > 3600000) return false;
        } else
            return false;
    }
    return true;
}

// Index of each sensor within its own kind, as the SpeedFan block counts them.
int KindIndex(const std::vector<HwmonSensor>& all, size_t i) {
    // Counts the earlier sensors of the same kind: with kinds temp, fan, temp at positions 0, 1,
    // 2, sensor 2 gets 1.
    int n = 0;
    for (size_t k = 0; k < i; ++k) n += all[k].Kind == all[i].Kind;
    return n;
}

int32_t Clamp32(long long v) {
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void Publish(const std::vector<HwmonSensor>& all, SharedMemoryWriter& mbm, SharedMemoryWriter& sf) {
    const uint16_t version = 1;
    sf.Write(sb::kSpeedfanVersionOffset, &version, sizeof version);
    for (size_t i = 0; i < all.size(); ++i) {
        const HwmonSensor& s = all[i];
        const uint8_t type = s.Kind == SensorKind::Temperature ? sb::kMbmTemperature
                             : s.Kind == SensorKind::Fan       ? sb::kMbmFan
                                                               : sb::kMbmVoltage;
        // An unreadable sensor publishes 0 rather than its last value.
        const double reading = s.Ok ? HwmonScanner::Value(s) : 0.0;
        // Every sensor has an MBM record at its overall position i, so the MBM block holds all of
        // them.
        const size_t record = sb::kMbmFirstRecord + sb::kMbmRecordSize * i;
        mbm.Write(record + sb::kMbmTypeOffset, &type, 1);
        mbm.Write(record + sb::kMbmReadingOffset, &reading, sizeof reading);

        const int j = KindIndex(all, i);
        // The SpeedFan arrays have a fixed number of entries per kind; later sensors of a kind
        // appear in the MBM block only.
        if (j >= int(sb::kSpeedfanEntries)) continue;
        // Kernel units: millidegrees and millivolts become hundredths.
        const int32_t raw = !s.Ok                       ? 0
                            : s.Kind == SensorKind::Fan ? Clamp32(s.Raw)
                                                        : Clamp32(s.Raw / 10);
        const size_t array = s.Kind == SensorKind::Temperature ? sb::kSpeedfanTemps
                             : s.Kind == SensorKind::Fan       ? sb::kSpeedfanFans
                                                               : sb::kSpeedfanVolts;
        // Each entry is a 4-byte integer, so entry j of an array starts 4*j bytes in.
        sf.Write(array + 4 * size_t(j), &raw, sizeof raw);
    }
}

int List(HwmonScanner& scanner) {
    const auto& all = scanner.Sensors();
    std::printf("%-5s %-19s %-16s %-24s %s\n", "MBM", "SpeedFan", "Chip", "Label", "Reading");
    for (size_t i = 0; i < all.size(); ++i) {
        const HwmonSensor& s = all[i];
        const int j = KindIndex(all, i);
        // The kind number printed as SensorType: 0 temperature, 1 fan, 2 voltage.
        const int kind = s.Kind == SensorKind::Temperature ? 0 : s.Kind == SensorKind::Fan ? 1 : 2;
        std::string speedfan = j < int(sb::kSpeedfanEntries)
                                   ? "SensorType=" + std::to_string(kind) + " " + std::to_string(j)
                                   : "-";
        char reading[64];
        if (!s.Ok)
            std::snprintf(reading, sizeof reading, "unreadable");
        else if (s.Kind == SensorKind::Fan)
            std::snprintf(reading, sizeof reading, "%.0f %s", HwmonScanner::Value(s),
                          HwmonScanner::Unit(s.Kind));
        else
            std::snprintf(reading, sizeof reading, "%.2f %s", HwmonScanner::Value(s),
                          HwmonScanner::Unit(s.Kind));
        // Column MBM is the sensor's overall index i, the one its MBM record uses.
        std::printf("%-5zu %-19s %-16s %-24s %s\n", i, speedfan.c_str(), s.Chip.c_str(),
                    s.Label.c_str(), reading);
    }
    if (all.empty()) std::printf("(no hardware monitors found)\n");
    return 0;
}

bool CreateBlocks(size_t count, const Options& o, SharedMemoryWriter& mbm, SharedMemoryWriter& sf) {
    std::string error;
    // The MBM block is sized to the current sensor count; the SpeedFan block always has its fixed
    // size.
    if (!mbm.Create(o.mbmName, sb::kMbmFirstRecord + sb::kMbmRecordSize * count, error) ||
        !sf.Create(o.speedfanName, sb::kSpeedfanSize, error)) {
        std::fprintf(stderr, "vantorel-sensors: cannot publish: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // --help and -h count only as the sole argument; anywhere else ParseArgs rejects them.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (!ParseArgs(argc, argv, o)) {
        Usage(stderr);
        return 2;
    }
    HwmonScanner scanner(o.hwmon);
    // One scan and one read come before anything else, so --list and the first publish already
    // hold readings.
    scanner.Scan();
    scanner.Update();
    if (o.list) return List(scanner);

    // The signals are taken synchronously as the wait between two updates.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocking the signals keeps them pending, so sigtimedwait below takes them instead of the
    // default action ending the process before the blocks are removed. SIGHUP stops it too.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    SharedMemoryWriter mbm, sf;
    if (!CreateBlocks(scanner.Sensors().size(), o, mbm, sf)) return 1;
    Publish(scanner.Sensors(), mbm, sf);

    // The interval is split into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    const timespec wait{o.intervalMs / 1000, (o.intervalMs % 1000) * 1000000L};
    int tick = 0;
    for (;;) {
        // A signal number ends the loop. A timeout returns -1 with EAGAIN and an interruption
        // returns EINTR; both mean another update.
        int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig > 0) break;
        if (sig < 0 && errno != EAGAIN && errno != EINTR) break;
        // Chips come and go rarely (modules, hot-plug); a look every 30 updates is enough.
        if (++tick % 30 == 0 && scanner.Scan()) {
            if (!CreateBlocks(scanner.Sensors().size(), o, mbm, sf)) return 1;
        }
        scanner.Update();
        Publish(scanner.Sensors(), mbm, sf);
    }
    // Reached only after a stop signal or a wait error; removes both blocks.
    mbm.Remove();
    sf.Remove();
    return 0;
}
