/*
 * Emulates a Windows-style performance counter query on Linux. A fixed catalogue lists objects and
 * their counters, and each object has a sampler that reads proc and sys figures into raw value and
 * base pairs, one set per instance. PerfQuery parses and expands counter paths and hands out
 * handles for added counters. Each Collect samples only the objects in use, reading only what
 * their counters need, and keeps each counter's previous and current raw figure. FormattedValue
 * derives instant, percent, rate or delta-percent values from those two figures, so rate and delta
 * counters give nothing until two collections have run.
 */
#include "collectors/PerfCounters.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "collectors/DriveMap.h"
#include "support/Text.h"

namespace vantorel {

namespace {

using Raw = PerfQuery::Raw;
using InstanceSample = PerfQuery::InstanceSample;

// Decides how FormattedValue turns a counter's raw figures into the value shown.
enum class Kind {
    Instant,            // the value itself
    InstantPercent,     // 100 * value / base, capped at 100
    Rate,               // value difference per second
    RatePercent,        // value difference per second, capped at 0 .. 100
    RateIdlePercent,    // 100 less that
    DeltaPercent,       // 100 * value difference / base difference, capped at 100
    DeltaPercentScaled, // the same times the latest scale, capped at 100
};

struct CounterDef {
    const char* Name;
    Kind Type;
};

using Sampler = std::vector<InstanceSample> (*)(const ProcFs& fs, double now, uint64_t needed);

// A counter's position in Counters is its index into every sample's Values; each sampler must fill
// Values in the same order.
struct ObjectDef {
    const char* Name;
    bool HasInstances;
    std::vector<CounterDef> Counters;
    Sampler Take;
};

constexpr const char* kTotal = "_Total";

Raw Val(double v) {
    return {v, 0, true};
}
Raw Pair(double v, double base) {
    return {v, base, true};
}
// `needed` has bit i set when counter index i is in use. Samplers use it to skip files that no
// counter needs.
bool Needs(uint64_t needed, int index) {
    return (needed >> index) & 1;
}
bool NeedsAny(uint64_t needed, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (Needs(needed, i)) return true;
    return false;
}

// Sums the raw figures of every instance into a "_Total" instance at the end.
void AppendTotal(std::vector<InstanceSample>& list, size_t counters) {
    // The total starts valid and becomes invalid if any instance's figure is invalid. Every
    // instance must hold at least `counters` values.
    InstanceSample total{kTotal, std::vector<Raw>(counters, Raw{0, 0, true})};
    for (const auto& inst : list)
        for (size_t i = 0; i < counters; ++i) {
            total.Values[i].Value += inst.Values[i].Value;
            total.Values[i].Base += inst.Values[i].Base;
            total.Values[i].Valid = total.Values[i].Valid && inst.Values[i].Valid;
        }
    list.push_back(std::move(total));
}

// Processor and Processor Information: the times of /proc/stat, and for the second the clocks.
std::vector<InstanceSample> SampleCpus(const ProcFs& fs, uint64_t needed, bool information) {
    std::vector<InstanceSample> list;
    auto ks = fs.ReadStat();
    if (!ks) return list;
    // Processor has 6 counters and Processor Information 10. The first six are computed here; the
    // other four come from the clock figures, and only when they are needed.
    const size_t counters = information ? 10 : 6;
    for (const auto& c : ks->Cpus) {
        // Waiting for I/O counts as idle: the processor could run something else.
        double idle = double(c.Idle) + double(c.IoWait);
        // The busy time is sum less idle, against sum as base. If sum grows by 400 ticks and idle
        // by 300, % Processor Time is 100 * 100 / 400 = 25.
        double sum = double(c.Sum());
        // A negative number marks the line for all processors. For Information, processor 3 is
        // named "0,3".
        InstanceSample s{c.Number < 0 ? std::string(kTotal)
                                      : (information ? "0," : "") + std::to_string(c.Number),
                         {Pair(sum - idle, sum), Pair(double(c.User) + double(c.Nice), sum),
                          Pair(idle, sum),
                          Pair(double(c.System) + double(c.Irq) + double(c.SoftIrq), sum),
                          Pair(double(c.Irq), sum), Pair(double(c.SoftIrq), sum)}};
        // For Processor Information this pads the six values to ten with default figures.
        s.Values.resize(counters);
        list.push_back(std::move(s));
    }
    // The line for all processors comes first in the file; "_Total" goes last.
    if (!list.empty()) std::rotate(list.begin(), list.begin() + 1, list.end());
    if (!information || list.empty()) return list;
    // Windows names processors "group,number"; the group's total is "0,_Total".
    InstanceSample groupTotal = list.back();
    groupTotal.Name = "0,_Total";
    list.insert(list.end() - 1, std::move(groupTotal));
    // Bits 6 to 9 are the clock counters; without any of them the frequencies are not read.
    if (!NeedsAny(needed, 6, 9)) return list;
    auto freqs = fs.ReadCpuFrequencies();
    double cur = 0, nominal = 0, max = 0;
    for (const auto& f : freqs)
        cur += double(f.CurrentKHz), nominal += double(f.NominalKHz), max += double(f.MaxKHz);
    auto fill = [](InstanceSample& s, double cur, double nominal, double max) {
        // The processor time scaled by how fast the processor ran against its nominal clock.
        s.Values[6] = s.Values[0];
        // For example, 3,000,000 kHz current against 2,000,000 kHz nominal gives scale 1.5, so 40
        // percent busy shows 60 percent utility.
        s.Values[6].Scale = nominal > 0 ? cur / nominal : 1;
        // That example gives 150 for % Processor Performance. Processor Frequency is the nominal
        // kHz / 1000 rounded, i.e. MHz. % of Maximum Frequency is capped at 100.
        s.Values[7] = Val(nominal > 0 ? 100 * cur / nominal : 100);
        s.Values[8] = Val(std::round(nominal / 1000));
        s.Values[9] = Val(max > 0 ? std::min(100.0, 100 * cur / max) : 100);
    };
    for (auto& s : list) {
        if (s.Name == kTotal || s.Name == "0,_Total") {
            // Without frequency figures, both totals keep their padded values.
            if (freqs.empty()) continue;
            const double n = double(freqs.size());
            // Both totals get the average clocks over the processors that report frequencies.
            fill(s, cur / n, nominal / n, max / n);
            continue;
        }
        // + 2 skips the "0," prefix. A processor with no matching frequency entry keeps its padded
        // values.
        const int number = std::atoi(s.Name.c_str() + 2);
        for (const auto& f : freqs)
            if (f.Number == number)
                fill(s, double(f.CurrentKHz), double(f.NominalKHz), double(f.MaxKHz));
    }
    return list;
}

std::vector<InstanceSample> SampleProcessor(const ProcFs& fs, double, uint64_t needed) {
    return SampleCpus(fs, needed, false);
}

std::vector<InstanceSample> SampleProcessorInformation(const ProcFs& fs, double, uint64_t needed) {
    return SampleCpus(fs, needed, true);
}

std::vector<InstanceSample> SampleMemory(const ProcFs& fs, double, uint64_t needed) {
    auto mi = fs.ReadMemInfo();
    if (!mi) return {};
    // The same figures as the memory source's (ProcFs::ReadMemoryStatus).
    double avail = double(std::min(mi->Available, mi->Total));
    // The commit limit is RAM plus swap, and it is the base of % Committed Bytes In Use.
    double commitLimit = double(mi->Total) + double(mi->SwapTotal);
    InstanceSample s{"",
                     {Val(avail), Val(std::floor(avail / 1024)), Val(std::floor(avail / 1048576)),
                      Val(double(mi->Committed)), Pair(double(mi->Committed), commitLimit),
                      Val(double(mi->Cached) + double(mi->Buffers)), Raw{}, Val(commitLimit),
                      Raw{}}};
    // Pages/sec (index 6) is major faults plus swap-outs, and Page Faults/sec (index 8) is all
    // faults. Vmstat is read only when one of them is in use.
    if (Needs(needed, 6) || Needs(needed, 8))
        if (auto vs = fs.ReadVmStat()) {
            s.Values[6] = Val(double(vs->MajorFaults) + double(vs->SwapOut));
            s.Values[8] = Val(double(vs->Faults));
        }
    return {s};
}

std::vector<InstanceSample> SampleSystem(const ProcFs& fs, double, uint64_t needed) {
    // All five values start as default figures. Each is filled only when its counter is needed and
    // its read succeeds.
    InstanceSample s{"", std::vector<Raw>(5)};
    if (Needs(needed, 0))
        if (auto n = fs.CountProcesses()) s.Values[0] = Val(double(*n));
    if (Needs(needed, 1))
        if (auto n = fs.ReadThreadCount()) s.Values[1] = Val(double(*n));
    if (Needs(needed, 2))
        if (auto ms = fs.ReadUptimeMs()) s.Values[2] = Val(double(*ms) / 1000);
    if (Needs(needed, 3) || Needs(needed, 4))
        if (auto ks = fs.ReadStat()) {
            s.Values[3] = Val(double(ks->ContextSwitches));
            // procs_running counts the thread that is reading it; the queue is the others.
            s.Values[4] = Val(ks->ProcsRunning > 0 ? double(ks->ProcsRunning - 1) : 0);
        }
    return {s};
}

// Network gets no "_Total"; interfaces keep their read order. Current Bandwidth turns Mbit/s into
// bit/s.
std::vector<InstanceSample> SampleNetwork(const ProcFs& fs, double, uint64_t) {
    std::vector<InstanceSample> list;
    if (auto nics = fs.ReadNetInterfaces())
        for (const auto& n : *nics)
            list.push_back(
                {n.Name,
                 {Val(double(n.RxBytes)), Val(double(n.TxBytes)),
                  Val(double(n.RxBytes) + double(n.TxBytes)), Val(double(n.SpeedMbits) * 1e6),
                  Val(double(n.RxPackets) + double(n.TxPackets)), Val(double(n.RxPackets)),
                  Val(double(n.TxPackets))}});
    return list;
}

// Must equal the number of values DiskValues returns and PhysicalDisk's counter count.
constexpr size_t kDiskCounters = 12;

std::vector<Raw> DiskValues(const ProcFs::DiskStat& d) {
    // Times in milliseconds become percent of a second (/ 10) or seconds (/ 1000), so that
    // their rate is the percentage of the time or the average queue.
    return {Val(double(d.ReadBytes)),
            Val(double(d.WrittenBytes)),
            Val(double(d.ReadBytes) + double(d.WrittenBytes)),
            Val(double(d.WeightedMs) / 10),
            Val(double(d.ReadMs) / 10),
            Val(double(d.WriteMs) / 10),
            Val(double(d.BusyMs) / 10),
            Val(double(d.WeightedMs) / 1000),
            Val(double(d.InFlight)),
            Val(double(d.Reads)),
            Val(double(d.Writes)),
            Val(double(d.Reads) + double(d.Writes))};
}

std::vector<InstanceSample> SamplePhysicalDisk(const ProcFs& fs, double, uint64_t) {
    std::vector<InstanceSample> list;
    auto disks = fs.ReadDiskStats();
    if (!disks) return list;
    for (const auto& d : *disks) {
        // Loop and RAM devices are files and memory, not disks.
        if (!d.Whole || StartsText("loop", d.Name) || StartsText("ram", d.Name)) continue;
        list.push_back({d.Name, DiskValues(d)});
    }
    const double count = double(list.size());
    AppendTotal(list, kDiskCounters);
    // The total's shares of time are the disks' average.
    if (count > 1)
        for (int i = 3; i <= 6; ++i) list.back().Values[size_t(i)].Value /= count;
    return list;
}

std::string Basename(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name of the block device a mount's device path stands for ("/dev/mapper/x" -> "dm-0").
std::string BlockNameOf(const ProcFs& fs, const std::string& device) {
    // realpath follows links such as "/dev/mapper/x" to "/dev/dm-0". If it fails, the last path
    // part of the device is used.
    char resolved[PATH_MAX];
    if (realpath(fs.PathOf(device).c_str(), resolved)) return Basename(resolved);
    return Basename(device);
}

// File systems on block devices, and the root file system whatever it sits on.
std::vector<ProcFs::Mount> Volumes(const std::vector<ProcFs::Mount>& mounts) {
    std::vector<ProcFs::Mount> volumes;
    for (const auto& m : mounts) {
        // A block volume is one on a /dev path that is not a loop device. The root mount is kept
        // even when it is not on a block device.
        bool block = StartsText("/dev/", m.Device) && !StartsText("/dev/loop", m.Device);
        if (!block && m.MountPoint != "/") continue;
        auto same = std::find_if(volumes.begin(), volumes.end(), [&](const ProcFs::Mount& v) {
            return v.MountPoint == m.MountPoint;
        });
        // A folder mounted again keeps its first position in the list but takes the later mount's
        // data.
        if (same != volumes.end())
            *same = m; // the last mount on a folder is the one seen
        else
            volumes.push_back(m);
    }
    return volumes;
}

std::vector<InstanceSample> SampleLogicalDisk(const ProcFs& fs, double, uint64_t needed) {
    std::vector<InstanceSample> list;
    auto mounts = fs.ReadMounts();
    if (!mounts) return list;
    std::optional<std::vector<ProcFs::DiskStat>> stats;
    // 0x1C is bits 2 to 4, the three byte counters; disk statistics are read only for them.
    if (needed & 0x1C) stats = fs.ReadDiskStats();
    for (const auto& v : Volumes(*mounts)) {
        auto space = fs.GetDiskSpace(v.MountPoint);
        if (!space) continue;
        // As df counts: what is free to users, of what is used or free to users.
        const double avail = double(space->FreeToCaller);
        const double used = double(space->Total - std::min(space->Free, space->Total));
        InstanceSample s{
            v.MountPoint,
            {Pair(avail, used + avail), Val(std::floor(avail / 1048576)), Val(0), Val(0), Val(0)}};
        if (stats) {
            std::string device = BlockNameOf(fs, v.Device);
            for (const auto& d : *stats)
                if (d.Name == device) {
                    s.Values[2] = Val(double(d.ReadBytes));
                    s.Values[3] = Val(double(d.WrittenBytes));
                    s.Values[4] = Val(double(d.ReadBytes) + double(d.WrittenBytes));
                }
        }
        list.push_back(std::move(s));
    }
    // The total sums free space and capacity, so its % Free Space covers all volumes together.
    AppendTotal(list, 5);
    return list;
}

std::vector<InstanceSample> SampleProcess(const ProcFs& fs, double now, uint64_t needed) {
    std::vector<InstanceSample> list;
    // The extra memory figures are asked for only when Private Bytes (2) or Working Set - Private
    // (8) is in use.
    auto procs = fs.ReadProcesses(Needs(needed, 2) || Needs(needed, 8));
    if (!procs) return list;
    // The base is the elapsed time in ticks, so a process using 50 ticks in 1 s at 100 ticks/s
    // shows 50 percent.
    double base = now * double(ProcFs::ClockTicksPerSecond());
    std::unordered_map<std::string, int> seen;
    list.reserve(procs->size() + 1);
    for (const auto& p : *procs) {
        // Several processes of one name are told apart as name, name#1, name#2, ...
        int n = seen[LowerCase(p.Name)]++;
        list.push_back(
            {n ? p.Name + "#" + std::to_string(n) : p.Name,
             {Pair(double(p.CpuTicks), base), Val(double(p.ResidentBytes)),
              Val(double(p.PrivateBytes)), Val(double(p.Threads)), Val(double(p.VirtualBytes)),
              Val(double(p.Pid)), Pair(double(p.UserTicks), base),
              Pair(double(p.SystemTicks), base), Val(double(p.PrivateResidentBytes))}});
    }
    AppendTotal(list, 9);
    // Summing would multiply the time bases; the total is set back to the single elapsed base.
    for (int i : {0, 6, 7}) list.back().Values[size_t(i)].Base = base;
    list.back().Values[5].Value = 0; // as Windows gives the total
    return list;
}

std::vector<InstanceSample> SamplePagingFile(const ProcFs& fs, double, uint64_t) {
    std::vector<InstanceSample> list;
    auto swaps = fs.ReadSwaps();
    if (!swaps) return list;
    // % Usage is each swap area's used space over its size.
    for (const auto& s : *swaps) list.push_back({s.Name, {Pair(double(s.Used), double(s.Size))}});
    AppendTotal(list, 1);
    return list;
}

std::vector<InstanceSample> SampleThermalZones(const ProcFs& fs, double, uint64_t) {
    std::vector<InstanceSample> list;
    // Windows gives kelvins: whole ones, and tenths in the high-precision counter.
    if (auto zones = fs.ReadThermalZones())
        for (const auto& z : *zones) {
            // 45000 millidegrees Celsius gives 318.15 K, shown as 318 and 3182.
            const double kelvin = double(z.MilliCelsius) / 1000 + 273.15;
            list.push_back({z.Name, {Val(std::round(kelvin)), Val(std::round(kelvin * 10))}});
        }
    return list;
}

// The list is static, so the reference stays valid. Processor Information copies it, so indices 0
// to 5 mean the same in both objects.
const std::vector<CounterDef>& ProcessorCounters() {
    static const std::vector<CounterDef> counters = {
        {"% Processor Time", Kind::DeltaPercent}, {"% User Time", Kind::DeltaPercent},
        {"% Idle Time", Kind::DeltaPercent},      {"% Privileged Time", Kind::DeltaPercent},
        {"% Interrupt Time", Kind::DeltaPercent}, {"% DPC Time", Kind::DeltaPercent}};
    return counters;
}

std::vector<CounterDef> ProcessorInformationCounters() {
    std::vector<CounterDef> counters = ProcessorCounters();
    counters.push_back({"% Processor Utility", Kind::DeltaPercentScaled});
    counters.push_back({"% Processor Performance", Kind::Instant});
    counters.push_back({"Processor Frequency", Kind::Instant});
    counters.push_back({"% of Maximum Frequency", Kind::Instant});
    return counters;
}

// Positions in this list are the object numbers used by counters and by the instance cache.
const std::vector<ObjectDef>& Catalog() {
    static const std::vector<ObjectDef> objects = {
        {"Processor", true, ProcessorCounters(), SampleProcessor},
        {"Processor Information", true, ProcessorInformationCounters(), SampleProcessorInformation},
        {"Memory",
         false,
         {{"Available Bytes", Kind::Instant},
          {"Available KBytes", Kind::Instant},
          {"Available MBytes", Kind::Instant},
          {"Committed Bytes", Kind::Instant},
          {"% Committed Bytes In Use", Kind::InstantPercent},
          {"Cache Bytes", Kind::Instant},
          {"Pages/sec", Kind::Rate},
          {"Commit Limit", Kind::Instant},
          {"Page Faults/sec", Kind::Rate}},
         SampleMemory},
        {"System",
         false,
         {{"Processes", Kind::Instant},
          {"Threads", Kind::Instant},
          {"System Up Time", Kind::Instant},
          {"Context Switches/sec", Kind::Rate},
          {"Processor Queue Length", Kind::Instant}},
         SampleSystem},
        {"Network Interface",
         true,
         {{"Bytes Received/sec", Kind::Rate},
          {"Bytes Sent/sec", Kind::Rate},
          {"Bytes Total/sec", Kind::Rate},
          {"Current Bandwidth", Kind::Instant},
          {"Packets/sec", Kind::Rate},
          {"Packets Received/sec", Kind::Rate},
          {"Packets Sent/sec", Kind::Rate}},
         SampleNetwork},
        {"PhysicalDisk",
         true,
         {{"Disk Read Bytes/sec", Kind::Rate},
          {"Disk Write Bytes/sec", Kind::Rate},
          {"Disk Bytes/sec", Kind::Rate},
          {"% Disk Time", Kind::RatePercent},
          {"% Disk Read Time", Kind::RatePercent},
          {"% Disk Write Time", Kind::RatePercent},
          {"% Idle Time", Kind::RateIdlePercent},
          {"Avg. Disk Queue Length", Kind::Rate},
          {"Current Disk Queue Length", Kind::Instant},
          {"Disk Reads/sec", Kind::Rate},
          {"Disk Writes/sec", Kind::Rate},
          {"Disk Transfers/sec", Kind::Rate}},
         SamplePhysicalDisk},
        {"LogicalDisk",
         true,
         {{"% Free Space", Kind::InstantPercent},
          {"Free Megabytes", Kind::Instant},
          {"Disk Read Bytes/sec", Kind::Rate},
          {"Disk Write Bytes/sec", Kind::Rate},
          {"Disk Bytes/sec", Kind::Rate}},
         SampleLogicalDisk},
        {"Process",
         true,
         {{"% Processor Time", Kind::DeltaPercent},
          {"Working Set", Kind::Instant},
          {"Private Bytes", Kind::Instant},
          {"Thread Count", Kind::Instant},
          {"Virtual Bytes", Kind::Instant},
          {"ID Process", Kind::Instant},
          {"% User Time", Kind::DeltaPercent},
          {"% Privileged Time", Kind::DeltaPercent},
          {"Working Set - Private", Kind::Instant}},
         SampleProcess},
        {"Paging File", true, {{"% Usage", Kind::InstantPercent}}, SamplePagingFile},
        {"Thermal Zone Information",
         true,
         {{"Temperature", Kind::Instant}, {"High Precision Temperature", Kind::Instant}},
         SampleThermalZones},
    };
    return objects;
}

// Gives the position of the first catalogue object that SameText matches, or -1 for none.
int FindObject(std::string_view name) {
    const auto& cat = Catalog();
    for (size_t i = 0; i < cat.size(); ++i)
        if (SameText(cat[i].Name, name)) return int(i);
    return -1;
}

int FindCounter(const ObjectDef& obj, std::string_view name) {
    for (size_t i = 0; i < obj.Counters.size(); ++i)
        if (SameText(obj.Counters[i].Name, name)) return int(i);
    return -1;
}

bool HasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// Handles are shared by all queries and start at 1, so AddCounter can use 0 for failure.
std::atomic<PerfQuery::Handle> g_nextHandle{1};

// A steady clock keeps rates unaffected by changes to the wall clock.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::optional<CounterPath> ParseCounterPath(std::string_view path) {
    CounterPath p;
    std::string_view rest = path;
    // An optional "\\machine" prefix comes first. An empty machine, as in "\\\Memory", is
    // rejected.
    if (rest.substr(0, 2) == "\\\\") {
        size_t end = rest.find('\\', 2);
        if (end == std::string_view::npos || end == 2) return std::nullopt;
        p.HasMachine = true;
        p.Machine = std::string(rest.substr(2, end - 2));
        rest = rest.substr(end);
    }
    if (rest.empty() || rest[0] != '\\') return std::nullopt;
    rest.remove_prefix(1);
    // The object name ends at '(' or at the next backslash, and must not be empty.
    size_t stop = rest.find_first_of("(\\");
    if (stop == std::string_view::npos || stop == 0) return std::nullopt;
    p.Object = std::string(rest.substr(0, stop));
    if (rest[stop] == '(') {
        // Searching for the last ")\" lets instance names hold parentheses: "\Process(a(b))\ID
        // Process" gives instance "a(b)". An empty "()" is rejected.
        size_t close = rest.rfind(")\\");
        if (close == std::string_view::npos || close <= stop + 1) return std::nullopt;
        p.HasInstance = true;
        p.Instance = std::string(rest.substr(stop + 1, close - stop - 1));
        rest = rest.substr(close + 2);
    } else {
        rest = rest.substr(stop + 1);
    }
    // The counter must be non-empty and hold no further backslash.
    if (rest.empty() || rest.find('\\') != std::string_view::npos) return std::nullopt;
    p.Counter = std::string(rest);
    return p;
}

std::string MakeCounterPath(const CounterPath& p) {
    std::string s;
    if (p.HasMachine) s += "\\\\" + p.Machine;
    s += "\\" + p.Object;
    if (p.HasInstance) s += "(" + p.Instance + ")";
    s += "\\" + p.Counter;
    return s;
}

bool IsLocalMachine(std::string_view machine, std::string_view computerName) {
    return machine == "." || SameText(machine, "localhost") ||
           (!computerName.empty() && SameText(machine, computerName));
}

std::string NormaliseCounterMachine(std::string_view path, std::string_view computerName) {
    // A path without a machine gets one: "\Memory\Available Bytes" becomes "\\.\Memory\Available
    // Bytes".
    if (path.substr(0, 2) != "\\\\") return "\\\\." + std::string(path);
    // Only a machine part that is the whole computer name is replaced: "PC" must not turn
    // "\\PC2\..." into "\\.2\...".
    size_t end = path.find('\\', 2);
    if (end != std::string_view::npos && !computerName.empty() &&
        SameText(path.substr(2, end - 2), computerName))
        return "\\\\." + std::string(path.substr(end));
    return std::string(path);
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character and retries from there.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

PerfQuery::PerfQuery(ProcFs fs) : fs_(std::move(fs)) {
    // Machine names in paths are compared to at most the first 15 characters of the host name.
    computerName_ = fs_.HostName().substr(0, 15);
}

std::vector<InstanceSample> PerfQuery::Sample(int object, double now, uint64_t needed) const {
    // `object` must be a valid catalogue index; it is not checked here.
    return Catalog()[size_t(object)].Take(fs_, now, needed);
}

const std::vector<std::string>& PerfQuery::KnownInstances(int object, bool fresh) {
    auto it = known_.find(object);
    if (it != known_.end() && !fresh) return it->second;
    std::vector<std::string> names;
    // All bits are set so that the full sample, and with it every instance name, is taken.
    for (const auto& s : Sample(object, SteadySeconds(), ~uint64_t(0))) names.push_back(s.Name);
    return known_[object] = std::move(names);
}

bool PerfQuery::HasInstance(int object, std::string_view name) {
    // The cached names are tried first; a fresh sample is taken only if they fail, so a new
    // instance is still found.
    for (bool fresh : {false, true}) {
        const auto& names = KnownInstances(object, fresh);
        for (const auto& n : names)
            if (SameText(n, name)) return true;
        if (AliasOf(object, name, names)) return true;
    }
    return false;
}

std::optional<std::string> PerfQuery::AliasOf(int object, std::string_view name,
                                              const std::vector<std::string>& names) const {
    auto known = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    const std::string objectName = Catalog()[size_t(object)].Name;
    // For LogicalDisk, a drive letter maps through drives_ to a folder, and the folder is accepted
    // only if it is a known instance.
    if (objectName == "LogicalDisk") {
        // Configs name volumes by drive letter; the letters' folders are the mount points.
        if (char letter = DriveMap::DriveLetterOf(name))
            if (auto folder = drives_.FolderOf(letter); folder && known(*folder)) return folder;
        return std::nullopt;
    }
    if (objectName != "PhysicalDisk") return std::nullopt;
    // "0 C:", "1 D: E:": the disk number and the letters of its volumes.
    std::vector<std::string> words = Split(Trim(name), ' ');
    // The first word must be 1 to 6 digits, which keeps stoul below from throwing or overflowing.
    if (words.empty() || words[0].empty() ||
        words[0].find_first_not_of("0123456789") != std::string::npos || words[0].size() > 6)
        return std::nullopt;
    std::optional<std::vector<ProcFs::Mount>> mounts;
    for (size_t i = 1; i < words.size(); ++i) {
        char letter = DriveMap::DriveLetterOf(words[i]);
        auto folder = letter ? drives_.FolderOf(letter) : std::nullopt;
        if (!folder) continue;
        // Mounts are read once, and only when some letter maps to a folder.
        if (!mounts) mounts = fs_.ReadMounts();
        if (!mounts) break;
        for (const auto& v : Volumes(*mounts)) {
            if (v.MountPoint != *folder || !StartsText("/dev/", v.Device)) continue;
            // The partition's block device is mapped to its whole disk, which must be a known
            // instance.
            if (auto disk = fs_.WholeDiskOf(BlockNameOf(fs_, v.Device)); disk && known(*disk))
                return disk;
        }
    }
    // Without a volume to go by, the number counts the disks in their order.
    const size_t number = size_t(std::stoul(words[0]));
    size_t seen = 0;
    for (const auto& n : names)
        if (n != kTotal && seen++ == number) return n;
    return std::nullopt;
}

bool PerfQuery::IsProvided(std::string_view path) const {
    auto parsed = ParseCounterPath(path);
    // Only the object and counter names are matched; instances are not checked.
    if (!parsed || (parsed->HasMachine && !IsLocalMachine(parsed->Machine, computerName_)))
        return false;
    for (const auto& obj : Catalog()) {
        if (!WildcardMatch(parsed->Object, obj.Name) || obj.HasInstances != parsed->HasInstance)
            continue;
        for (const auto& c : obj.Counters)
            if (WildcardMatch(parsed->Counter, c.Name)) return true;
    }
    return false;
}

std::optional<std::vector<std::string>> PerfQuery::ExpandPath(std::string_view path) {
    auto parsed = ParseCounterPath(path);
    if (!parsed || (parsed->HasMachine && !IsLocalMachine(parsed->Machine, computerName_)))
        return std::nullopt;
    std::vector<std::string> out;
    const auto& cat = Catalog();
    for (size_t o = 0; o < cat.size(); ++o) {
        const ObjectDef& obj = cat[o];
        if (!WildcardMatch(parsed->Object, obj.Name) || obj.HasInstances != parsed->HasInstance)
            continue;
        CounterPath made = *parsed;
        made.Object = obj.Name;
        // An object without instances expands once, with an empty instance that MakeCounterPath
        // leaves out.
        std::vector<std::string> instances{""};
        if (obj.HasInstances) {
            instances.clear();
            // Instances are sampled afresh on each expansion.
            const auto& known = KnownInstances(int(o), true);
            if (HasWildcard(parsed->Instance)) {
                for (const auto& n : known)
                    if (WildcardMatch(parsed->Instance, n)) instances.push_back(n);
            } else {
                auto hit = std::find_if(known.begin(), known.end(), [&](const std::string& n) {
                    return SameText(n, parsed->Instance);
                });
                // An exact hit takes the catalogue's spelling; a name accepted through an alias is
                // kept as written.
                if (hit != known.end())
                    instances.push_back(*hit);
                else if (HasInstance(int(o), parsed->Instance))
                    instances.push_back(parsed->Instance);
            }
        }
        for (const auto& inst : instances) {
            made.Instance = inst;
            for (const auto& c : obj.Counters) {
                if (!WildcardMatch(parsed->Counter, c.Name)) continue;
                made.Counter = c.Name;
                out.push_back(MakeCounterPath(made));
            }
        }
    }
    return out;
}

bool PerfQuery::ValidatePath(std::string_view path) {
    auto parsed = ParseCounterPath(path);
    if (!parsed || (parsed->HasMachine && !IsLocalMachine(parsed->Machine, computerName_)))
        return false;
    int o = FindObject(parsed->Object);
    if (o < 0) return false;
    const ObjectDef& obj = Catalog()[size_t(o)];
    // No wildcards here: object and counter must be named exactly, and the instance must exist or
    // alias one that does.
    if (FindCounter(obj, parsed->Counter) < 0 || obj.HasInstances != parsed->HasInstance)
        return false;
    return !obj.HasInstances || HasInstance(o, parsed->Instance);
}

PerfQuery::Handle PerfQuery::AddCounter(std::string_view path) {
    auto parsed = ParseCounterPath(path);
    if (!parsed || (parsed->HasMachine && !IsLocalMachine(parsed->Machine, computerName_)))
        return 0;
    int o = FindObject(parsed->Object);
    if (o < 0) return 0;
    const ObjectDef& obj = Catalog()[size_t(o)];
    int c = FindCounter(obj, parsed->Counter);
    if (c < 0 || obj.HasInstances != parsed->HasInstance) return 0;
    Counter counter;
    counter.Object = o;
    counter.Index = c;
    counter.HasInstance = parsed->HasInstance;
    counter.Instance = parsed->Instance;
    // The instance is not checked when a counter is added; a missing instance simply gives no
    // value.
    Handle h = g_nextHandle.fetch_add(1);
    counters_.emplace(h, std::move(counter));
    return h;
}

void PerfQuery::RemoveCounter(Handle handle) {
    counters_.erase(handle);
}

void PerfQuery::Collect() {
    Collect(SteadySeconds());
}

void PerfQuery::Collect(double now) {
    // One sample per object in use, reading only what its counters need.
    std::unordered_map<int, uint64_t> needed;
    // One bit per counter index; the largest index, 11, fits the 64-bit mask.
    for (const auto& [h, c] : counters_) needed[c.Object] |= uint64_t(1) << c.Index;
    std::unordered_map<int, std::vector<InstanceSample>> samples;
    for (const auto& [object, mask] : needed) {
        // The cache is replaced by the names just sampled, so instances that are gone drop out.
        auto& list = samples[object] = Sample(object, now, mask);
        auto& names = known_[object];
        names.clear();
        for (const auto& s : list) names.push_back(s.Name);
    }
    for (auto& [h, c] : counters_) {
        const auto& list = samples[c.Object];
        const InstanceSample* s = nullptr;
        if (c.HasInstance) {
            for (const auto& candidate : list)
                if (SameText(candidate.Name, c.Instance)) {
                    s = &candidate;
                    break;
                }
            // When no instance matches by name, an alias is looked up against the names just
            // refreshed. The alias is a sampled name, so it is compared exactly; the last match
            // wins.
            if (!s)
                if (auto alias = AliasOf(c.Object, c.Instance, known_[c.Object]))
                    for (const auto& candidate : list)
                        if (candidate.Name == *alias) s = &candidate;
        } else if (!list.empty())
            s = &list.front();
        // The current figure becomes the previous one before it is overwritten, which is why rates
        // need two Collect calls.
        c.Prev = c.Cur;
        c.PrevTime = c.CurTime;
        // A counter whose instance was not found takes a default figure for this round.
        c.Cur = s ? s->Values[size_t(c.Index)] : Raw{};
        c.CurTime = now;
    }
}

std::optional<double> PerfQuery::FormattedValue(Handle handle) const {
    auto it = counters_.find(handle);
    if (it == counters_.end()) return std::nullopt;
    const Counter& c = it->second;
    if (!c.Cur.Valid) return std::nullopt;
    const Kind type = Catalog()[size_t(c.Object)].Counters[size_t(c.Index)].Type;
    switch (type) {
    case Kind::Instant:
        return c.Cur.Value;
    case Kind::InstantPercent:
        // For example, 6 GiB committed of a 12 GiB limit gives 50. A zero base gives 0.
        return c.Cur.Base > 0 ? std::clamp(100 * c.Cur.Value / c.Cur.Base, 0.0, 100.0) : 0.0;
    case Kind::Rate:
    case Kind::RatePercent:
    case Kind::RateIdlePercent: {
        if (!c.Prev.Valid) return std::nullopt;
        // Bytes rising from 1000 to 3000 over 2 s give 1000 per second. For disk time, busy
        // milliseconds / 10 rising by 50 in 1 s give 50 percent.
        double dt = c.CurTime - c.PrevTime;
        // A counter that went back was reset (an interface came back, a process ended).
        double dv = c.Cur.Value - c.Prev.Value;
        // A zero or negative time step, or a counter that did not grow, gives 0.
        double rate = dt > 0 && dv > 0 ? dv / dt : 0.0;
        if (type == Kind::RatePercent) return std::min(rate, 100.0);
        if (type == Kind::RateIdlePercent) return 100 - std::min(rate, 100.0);
        return rate;
    }
    case Kind::DeltaPercent:
    case Kind::DeltaPercentScaled: {
        if (!c.Prev.Valid) return std::nullopt;
        double db = c.Cur.Base - c.Prev.Base;
        double dv = c.Cur.Value - c.Prev.Value;
        double scale = type == Kind::DeltaPercentScaled ? c.Cur.Scale : 1.0;
        // For example, dv 40 over db 100 with scale 1.5 gives 60, and the result is clamped to
        // 0..100.
        return db > 0 ? std::clamp(100 * dv / db * scale, 0.0, 100.0) : 0.0;
    }
    }
    return std::nullopt;
}

std::vector<std::string> PerfQuery::ObjectNames() {
    std::vector<std::string> names;
    for (const auto& o : Catalog()) names.emplace_back(o.Name);
    return names;
}

// An unknown object gives an empty list.
std::vector<std::string> PerfQuery::CounterNames(std::string_view object) {
    std::vector<std::string> names;
    int o = FindObject(object);
    if (o >= 0)
        for (const auto& c : Catalog()[size_t(o)].Counters) names.emplace_back(c.Name);
    return names;
}

} // namespace vantorel
