#pragma once
// The kernel's figures from /proc and /sys, read below a root folder: "/" normally, a tree of
// plain files in tests. Every reader re-reads its files, except inside a Snapshot. Damaged or
// missing files give nullopt (or an empty list), never a crash, and no file is read beyond a
// fixed size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class ProcFs {
public:
    static constexpr size_t kMaxFile = 4u << 20;

    explicit ProcFs(std::string root = DefaultRoot());

    // The root that readers created without one use; tests point it at a fake tree.
    static std::string DefaultRoot();
    static void SetDefaultRoot(std::string root);

    // While one lives, the thread that made it reads each file and each disk's space once,
    // whichever reader asks: in a refresh where several meters show the same figures the
    // kernel is asked once, and the figures agree. Network links' numbers and speeds, which
    // change only with the hardware, are then re-read every kLinkRecheckMs. Other threads,
    // and this one afterwards, read as always. Snapshots nest.
    class Snapshot {
    public:
        Snapshot();
        ~Snapshot();
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;
    };
    static constexpr int kLinkRecheckMs = 10000;

    const std::string& Root() const { return root_; }
    // An absolute path ("/proc/stat") below the root.
    std::string PathOf(std::string_view path) const;
    // False when the file cannot be read or is larger than `limit`.
    bool ReadFile(std::string_view path, std::string& out, size_t limit = kMaxFile) const;
    // Names in a folder, sorted, without "." and ".."; nullopt when it cannot be listed.
    std::optional<std::vector<std::string>> ListDir(std::string_view path) const;
    bool Exists(std::string_view path) const;

    // /proc/meminfo in bytes.
    struct MemInfo {
        uint64_t Total = 0, Free = 0, Available = 0, Buffers = 0, Cached = 0;
        uint64_t SwapTotal = 0, SwapFree = 0, CommitLimit = 0, Committed = 0;
        bool HasAvailable = false; // kernels before 3.14 have no MemAvailable
    };
    std::optional<MemInfo> ReadMemInfo() const;

    // The memory figures of a memory status call, mapped to Linux (README "Memory figures").
    struct MemoryStatus {
        uint64_t TotalPhys = 0, AvailPhys = 0;
        uint64_t TotalPageFile = 0, AvailPageFile = 0;
        uint64_t TotalVirtual = 0, AvailVirtual = 0;
    };
    std::optional<MemoryStatus> ReadMemoryStatus(bool withVirtual) const;

    struct SwapArea {
        std::string Name;
        uint64_t Size = 0, Used = 0; // bytes
    };
    std::optional<std::vector<SwapArea>> ReadSwaps() const;

    // /proc/stat: Cpus[0] is the "cpu" line (all processors), then "cpuN" in file order.
    struct CpuTimes {
        int Number = -1; // -1 for the total line
        uint64_t User = 0, Nice = 0, System = 0, Idle = 0, IoWait = 0, Irq = 0, SoftIrq = 0,
                 Steal = 0;
        uint64_t Sum() const {
            return User + Nice + System + Idle + IoWait + Irq + SoftIrq + Steal;
        }
    };
    struct KernelStat {
        std::vector<CpuTimes> Cpus;
        uint64_t ContextSwitches = 0;
        uint64_t ProcsRunning = 0;
    };
    std::optional<KernelStat> ReadStat() const;

    // /proc/uptime in milliseconds (time since boot, suspend included).
    std::optional<uint64_t> ReadUptimeMs() const;
    // The thread count of /proc/loadavg ("1/126" gives 126).
    std::optional<uint64_t> ReadThreadCount() const;
    std::optional<uint64_t> CountProcesses() const;

    struct VmStat {
        uint64_t MajorFaults = 0, SwapIn = 0, SwapOut = 0, Faults = 0;
    };
    std::optional<VmStat> ReadVmStat() const;

    // /proc/net/dev with the 64-bit counters, ordered by /sys/class/net/NAME/ifindex
    // (interfaces without one last, in file order).
    struct NetInterface {
        std::string Name;
        int64_t Index = -1;
        uint64_t RxBytes = 0, TxBytes = 0;
        uint64_t RxPackets = 0, TxPackets = 0;
        uint64_t SpeedMbits = 0; // /sys/class/net/NAME/speed; 0 when the link has none
    };
    std::optional<std::vector<NetInterface>> ReadNetInterfaces() const;

    // /proc/diskstats in bytes and milliseconds; Whole is true for disks listed in /sys/block.
    struct DiskStat {
        std::string Name;
        uint64_t ReadBytes = 0, WrittenBytes = 0;
        bool Whole = false;
        uint64_t Reads = 0, Writes = 0;      // completed requests
        uint64_t ReadMs = 0, WriteMs = 0;    // time the requests took
        uint64_t InFlight = 0;               // requests under way now
        uint64_t BusyMs = 0, WeightedMs = 0; // time with requests under way; its sum over them
    };
    // The whole disk a block device belongs to ("sda" for "sda2", "vda" for "vda"), by
    // /sys/class/block; nullopt when /sys does not know the device.
    std::optional<std::string> WholeDiskOf(const std::string& blockName) const;
    std::optional<std::vector<DiskStat>> ReadDiskStats() const;

    struct Mount {
        std::string Device, MountPoint, FsType;
    };
    std::optional<std::vector<Mount>> ReadMounts() const;

    // statvfs of `path` below the root.
    struct DiskSpace {
        uint64_t Total = 0, Free = 0, FreeToCaller = 0; // bytes
    };
    std::optional<DiskSpace> GetDiskSpace(const std::string& path) const;

    struct ProcessInfo {
        int Pid = 0;
        std::string Name;
        uint64_t CpuTicks = 0; // user + system, clock ticks
        uint64_t ResidentBytes = 0;
        uint64_t UserTicks = 0, SystemTicks = 0;
        uint64_t Threads = 0, VirtualBytes = 0;
        // From /proc/PID/status, read only when asked for: anonymous resident memory plus what
        // of it is swapped out, and the anonymous resident part alone.
        uint64_t PrivateBytes = 0, PrivateResidentBytes = 0;
    };
    // The kernel keeps 15 characters of a process's name; a name of exactly that length is
    // completed from the executable (or the first argument) when that begins with it.
    std::optional<std::vector<ProcessInfo>> ReadProcesses(bool withPrivate = false) const;
    static long ClockTicksPerSecond();

    // The power status call's figures from /sys/class/power_supply.
    struct PowerStatus {
        uint8_t ACLineStatus = 255;            // 0 battery, 1 AC, 255 unknown
        uint8_t BatteryFlag = 255;             // 1 high, 2 low, 4 critical, 8 charging, 128 none
        uint8_t BatteryLifePercent = 255;      // 255 unknown
        uint32_t BatteryLifeTime = 0xFFFFFFFF; // seconds, all ones unknown
        uint32_t BatteryFullLifeTime = 0xFFFFFFFF; // seconds, all ones unknown
    };
    // nullopt when the folder exists but cannot be read; no folder means no battery.
    std::optional<PowerStatus> ReadPowerStatus() const;

    // /sys/class/thermal/thermal_zoneN, in number order.
    struct ThermalZone {
        std::string Name; // "thermal_zone0"
        std::string Type; // "acpitz", "x86_pkg_temp", ...
        int64_t MilliCelsius = 0;
    };
    std::optional<std::vector<ThermalZone>> ReadThermalZones() const;

    // Per processor (in number order): the current and the nominal clock in kHz, from cpufreq
    // (base_frequency, else cpuinfo_max_freq), else the "cpu MHz" lines of /proc/cpuinfo (the
    // nominal then equal to the current). MaxKHz is cpuinfo_max_freq, or the nominal.
    struct CpuFrequency {
        int Number = 0;
        uint64_t CurrentKHz = 0, NominalKHz = 0, MaxKHz = 0;
    };
    std::vector<CpuFrequency> ReadCpuFrequencies() const;

    // The host name up to its first dot (/proc/sys/kernel/hostname).
    std::string HostName() const;

private:
    // ReadFile, answered from the thread's link cache inside a snapshot.
    bool ReadLinkFile(const std::string& path, std::string& out) const;
    bool ReadFileUncached(const std::string& fullPath, std::string& out, size_t limit) const;
    std::string FullProcessName(const std::string& dir, const std::string& comm) const;

    std::string root_; // without a trailing slash; empty for "/"
};

} // namespace vantorel
