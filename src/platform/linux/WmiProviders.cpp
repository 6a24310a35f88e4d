// The classes WmiService provides, read from /proc, /sys and /etc on every query.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/WmiService.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

namespace {

using Info = WmiService::ClassInfo;
using V = WmiValue;

// ASCII case-insensitive equality, byte by byte. It is used for class, namespace, property and
// host names, so "win32_processor" finds "Win32_Processor".
bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    // All-blank input gives an empty string, which callers throughout treat as "absent".
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string ReadText(const ProcFs& fs, const std::string& path) {
    std::string s;
    // Any read failure also gives an empty string, so a missing sysfs file and an empty one look
    // the same to callers.
    return fs.ReadFile(path, s, 1 << 16) ? Trim(s) : "";
}

std::optional<int64_t> ReadNumber(const ProcFs& fs, const std::string& path) {
    std::string s = ReadText(fs, path);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Only a string with no leading digits is rejected; trailing text is ignored, so "45000 mC"
    // reads as 45000.
    if (end == s.c_str()) return std::nullopt;
    return v;
}

std::string HostName() {
    char buf[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even if a long name is
    // truncated.
    gethostname(buf, sizeof buf - 1);
    return buf;
}

int64_t BootTime(const ProcFs& fs) {
    std::string stat;
    if (!fs.ReadFile("/proc/stat", stat)) return 0;
    size_t p = stat.find("\nbtime ");
    // Skips the 7 characters of "\nbtime " to reach the seconds since the epoch. Zero means not
    // found, and Provide turns it into a null LastBootUpTime.
    return p == std::string::npos ? 0 : std::atoll(stat.c_str() + p + 7);
}

// Busy and total jiffies of each "cpu" line of /proc/stat: the sum first, then cpu0, cpu1...
std::vector<std::pair<uint64_t, uint64_t>> CpuTimes(const ProcFs& fs) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::string stat;
    if (!fs.ReadFile("/proc/stat", stat)) return out;
    std::istringstream in(stat);
    std::string line;
    // Reading stops at the first line not starting with "cpu". The per-cpu lines follow the
    // aggregate one directly, so the interrupt and context-switch lines are never parsed.
    while (std::getline(in, line) && line.compare(0, 3, "cpu") == 0) {
        std::istringstream f(line);
        std::string name;
        f >> name;
        uint64_t v, total = 0, idle = 0;
        for (int i = 0; f >> v; ++i) {
            // Only the first eight counters, user through steal, are summed. Idle is idle plus
            // iowait. Example: "cpu 100 0 50 800 50 0 0 0" gives total 1000, idle 850, busy 150.
            if (i < 8) total += v; // guest time is already in user time
            if (i == 3 || i == 4) idle += v;
        }
        out.emplace_back(total - idle, total);
    }
    return out;
}

// One physical package. Cores comes from "cpu cores", Logical counts its processor blocks, and
// Cpus holds their processor numbers, used to find per-cpu counters and cpufreq files.
struct Processor {
    std::string Name, Vendor;
    double Mhz = 0;
    int Cores = 0, Logical = 0;
    std::vector<int> Cpus;
};

std::vector<Processor> Processors(const ProcFs& fs) {
    std::string text;
    std::map<int, Processor> byPackage;
    if (!fs.ReadFile("/proc/cpuinfo", text)) return {};
    // The appended blank lines make the final processor block flush like the others.
    std::istringstream in(text + "\n\n");
    std::string line;
    std::map<std::string, std::string> fields;
    auto flush = [&] {
        if (fields.count("processor")) {
            // A missing "physical id" reads as 0, so single-package machines and ones without that
            // field put every logical cpu in package 0.
            int package = std::atoi(fields["physical id"].c_str());
            Processor& p = byPackage[package];
            p.Name = fields["model name"];
            p.Vendor = fields["vendor_id"];
            // Clock speed is taken from the first logical cpu seen in the package; later blocks do
            // not overwrite it.
            if (p.Mhz == 0) p.Mhz = std::atof(fields["cpu MHz"].c_str());
            p.Cores = std::max(p.Cores, std::atoi(fields["cpu cores"].c_str()));
            p.Cpus.push_back(std::atoi(fields["processor"].c_str()));
            ++p.Logical;
        }
        fields.clear();
    };
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            flush();
            continue;
        }
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            fields[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    std::vector<Processor> out;
    for (auto& [id, p] : byPackage) {
        // With no "cpu cores" field, each logical processor counts as a core.
        if (p.Cores == 0) p.Cores = p.Logical;
        out.push_back(p);
    }
    return out;
}

// Built once on first use. It is the schema checked by FindClass and Query, and each entry's
// properties are the names Provide fills for that class.
const std::vector<Info>& Table() {
    static const std::vector<Info> table = {
        {"root\\cimv2",
         "Win32_Processor",
         {{"DeviceID", kCimString},
          {"Name", kCimString},
          {"Manufacturer", kCimString},
          {"CurrentClockSpeed", kCimUint32},
          {"MaxClockSpeed", kCimUint32},
          {"LoadPercentage", kCimUint16},
          {"NumberOfCores", kCimUint32},
          {"NumberOfLogicalProcessors", kCimUint32},
          {"AddressWidth", kCimUint16},
          {"Architecture", kCimUint16}}},
        {"root\\cimv2",
         "Win32_OperatingSystem",
         {{"Caption", kCimString},
          {"Version", kCimString},
          {"CSName", kCimString},
          {"OSArchitecture", kCimString},
          {"FreePhysicalMemory", kCimUint64},
          {"TotalVisibleMemorySize", kCimUint64},
          {"FreeVirtualMemory", kCimUint64},
          {"TotalVirtualMemorySize", kCimUint64},
          {"LastBootUpTime", kCimDateTime},
          {"LocalDateTime", kCimDateTime},
          {"NumberOfProcesses", kCimUint32}}},
        {"root\\cimv2",
         "Win32_ComputerSystem",
         {{"Name", kCimString},
          {"Manufacturer", kCimString},
          {"Model", kCimString},
          {"UserName", kCimString},
          {"NumberOfProcessors", kCimUint32},
          {"NumberOfLogicalProcessors", kCimUint32},
          {"TotalPhysicalMemory", kCimUint64}}},
        {"root\\cimv2",
         "Win32_LogicalDisk",
         {{"DeviceID", kCimString},
          {"Name", kCimString},
          {"DriveType", kCimUint32},
          {"FileSystem", kCimString},
          {"FreeSpace", kCimUint64},
          {"Size", kCimUint64},
          {"VolumeName", kCimString}}},
        {"root\\cimv2",
         "Win32_Battery",
         {{"DeviceID", kCimString},
          {"Name", kCimString},
          {"EstimatedChargeRemaining", kCimUint16},
          {"BatteryStatus", kCimUint16}}},
        {"root\\cimv2",
         "Win32_NetworkAdapter",
         {{"DeviceID", kCimString},
          {"Index", kCimUint32},
          {"Name", kCimString},
          {"NetConnectionID", kCimString},
          {"MACAddress", kCimString},
          {"Speed", kCimUint64},
          {"NetEnabled", kCimBoolean}}},
        {"root\\cimv2",
         "Win32_Process",
         {{"ProcessId", kCimUint32},
          {"Handle", kCimString},
          {"Name", kCimString},
          {"ParentProcessId", kCimUint32},
          {"ThreadCount", kCimUint32},
          {"WorkingSetSize", kCimUint64},
          {"CommandLine", kCimString}}},
        {"root\\cimv2",
         "Win32_PerfFormattedData_PerfOS_Processor",
         {{"Name", kCimString},
          {"PercentProcessorTime", kCimUint64},
          {"PercentIdleTime", kCimUint64}}},
        {"root\\cimv2",
         "Win32_TemperatureProbe",
         {{"DeviceID", kCimString}, {"Name", kCimString}, {"CurrentReading", kCimSint32}}},
        {"root\\wmi",
         "MSAcpi_ThermalZoneTemperature",
         {{"InstanceName", kCimString},
          {"CurrentTemperature", kCimUint32},
          {"Active", kCimBoolean}}},
        {"root\\cimv2",
         "Win32_Fan",
         {{"DeviceID", kCimString},
          {"Name", kCimString},
          {"DesiredSpeed", kCimUint64},
          {"ActiveCooling", kCimBoolean}}},
    };
    return table;
}

std::string NormalNamespace(std::string ns) {
    // Accepts either slash style and any leading separators: "/root/wmi" and "\\root\\wmi" both
    // become "root\\wmi".
    std::replace(ns.begin(), ns.end(), '/', '\\');
    while (!ns.empty() && ns.front() == '\\') ns.erase(0, 1);
    return ns;
}

// Compares a property with a WQL literal: strings without regard to case, numbers as numbers.
bool Matches(const WmiValue* value, const WqlCondition& c) {
    // NULL literals and IS / IS NOT test only for absence. "<>" and IS NOT match a present value;
    // every other operator matches a missing or null one.
    if (c.LiteralKind == WqlCondition::Null || c.Op == "IS" || c.Op == "IS NOT") {
        bool isNull = !value || value->Null;
        return (c.Op == "<>" || c.Op == "IS NOT") ? !isNull : isNull;
    }
    // Absent, null and array values never satisfy a comparison.
    if (!value || value->Null || value->Array) return false;
    int cmp;
    const bool numeric =
        value->Type != kCimString && value->Type != kCimDateTime && value->Type != kCimBoolean;
    if (numeric) {
        // Uses the stored number when there is one, otherwise parses the first item's text.
        double a = value->Reals.empty() ? std::atof(value->Items[0].c_str()) : value->Reals[0];
        char* end = nullptr;
        double b = std::strtod(c.Literal.c_str(), &end);
        // The literal must parse completely as a number, so "5x" compared with a numeric property
        // matches nothing.
        if (!end || *end) return false;
        cmp = a < b ? -1 : a > b ? 1 : 0;
    } else {
        std::string a = value->Items[0], b = c.Literal;
        for (auto& ch : a) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (auto& ch : b) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Text, datetime and boolean values are compared as lower-cased strings, so dates order by
        // their text.
        cmp = a.compare(b);
    }
    if (c.Op == "=") return cmp == 0;
    if (c.Op == "<>") return cmp != 0;
    if (c.Op == "<") return cmp < 0;
    if (c.Op == ">") return cmp > 0;
    if (c.Op == "<=") return cmp <= 0;
    if (c.Op == ">=") return cmp >= 0;
    return false;
}

WmiObject Object(std::vector<std::pair<std::string, WmiValue>> props) {
    return WmiObject{std::move(props)};
}

} // namespace

WmiService& WmiService::Local() {
    // One process-wide instance, created on first use and shared by every caller, so the CPU
    // counters in lastCpu_ carry over between queries.
    static WmiService service;
    return service;
}

const std::vector<WmiService::ClassInfo>& WmiService::Classes() {
    return Table();
}

const WmiService::ClassInfo* WmiService::FindClass(const std::string& nameSpace,
                                                   const std::string& name) {
    const std::string ns = NormalNamespace(nameSpace);
    for (const auto& c : Table())
        if (Same(c.Name, name) && Same(c.Namespace, ns)) return &c;
    return nullptr;
}

bool WmiService::IsLocalComputer(const std::string& computer) {
    std::string c = Trim(computer);
    while (!c.empty() && c.front() == '\\') c.erase(0, 1);
    // Leading backslashes are stripped first, so "\\\\." and "\\\\localhost" count as local. So
    // does the machine's own host name in any case.
    return c.empty() || c == "." || Same(c, "localhost") || c == "127.0.0.1" || c == "::1" ||
           Same(c, HostName());
}

void WmiService::SetDrives(DriveList drives) {
    // Taken under the same mutex Query holds while Provide reads drives_, so a swap never meets a
    // running LogicalDisk query.
    std::lock_guard<std::mutex> lock(mutex_);
    drives_ = std::move(drives);
}

bool WmiService::Query(const std::string& nameSpace, const std::string& wql,
                       std::vector<WmiObject>& rows, std::string& error) {
    // Cleared first, so every failure returns with no rows.
    rows.clear();
    WqlQuery q;
    if (!ParseWql(wql, q, error)) return false;
    const ClassInfo* cls = FindClass(nameSpace, q.Class);
    // The comma expression sets the message and returns false in one statement.
    if (!cls) return error = "no class " + q.Class + " in " + nameSpace, false;
    auto known = [&](const std::string& p) {
        for (const auto& info : cls->Properties)
            if (Same(info.Name, p)) return true;
        return false;
    };
    // Every selected and every filtered property must belong to the class, so a misspelled name
    // fails the query instead of matching nothing.
    for (const auto& p : q.Properties)
        if (!known(p)) return error = "no property " + p + " in " + cls->Name, false;
    for (const auto& group : q.Where)
        for (const auto& c : group)
            if (!known(c.Property))
                return error = "no property " + c.Property + " in " + cls->Name, false;
    // Held for the whole Provide call, which reads drives_ and reads and replaces lastCpu_.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& object : Provide(*cls)) {
        // Where is a list of groups. A row passes when all conditions in any one group hold, and
        // it passes unfiltered when there are none. Rows keep every property the provider filled.
        bool pass = q.Where.empty();
        for (const auto& group : q.Where) {
            bool all = true;
            for (const auto& c : group) all = all && Matches(object.Find(c.Property), c);
            if (all) pass = true;
        }
        if (pass) rows.push_back(std::move(object));
    }
    return true;
}

std::vector<WmiObject> WmiService::Provide(const ClassInfo& cls) {
    // A fresh reader on each call, so every query sees current /proc and /sys contents.
    ProcFs fs;
    std::vector<WmiObject> out;
    const std::string& name = cls.Name;
    if (name == "Win32_Processor") {
        auto cpus = Processors(fs);
        auto times = CpuTimes(fs);
        int index = 0;
        for (const auto& p : cpus) {
            const std::string sys = "/sys/devices/system/cpu/cpu" +
                                    std::to_string(p.Cpus.empty() ? 0 : p.Cpus[0]) + "/cpufreq/";
            auto cur = ReadNumber(fs, sys + "scaling_cur_freq");
            auto max = ReadNumber(fs, sys + "cpuinfo_max_freq");
            // cpufreq reports kHz, so 2400000 becomes 2400 MHz. Without it, the rounded
            // /proc/cpuinfo figure is used, and the maximum falls back to the current value.
            uint64_t curMhz = cur ? uint64_t(*cur / 1000) : uint64_t(std::llround(p.Mhz));
            uint64_t maxMhz = max ? uint64_t(*max / 1000) : curMhz;
            // Load over the package's processors since the last query (since boot at first).
            uint64_t busy = 0, total = 0;
            for (int c : p.Cpus) {
                // Entry 0 is the aggregate "cpu" line, so logical cpu c is at c + 1.
                size_t line = size_t(c) + 1;
                if (line >= times.size()) continue;
                auto [b, t] = times[line];
                // Subtracts the previous snapshot only when the total has grown. On the first
                // query, or after counters go backwards, the figures since boot are used.
                if (line < lastCpu_.size() && t > lastCpu_[line].second) {
                    b -= std::min(b, lastCpu_[line].first);
                    t -= lastCpu_[line].second;
                }
                busy += b;
                total += t;
            }
            // Example: 150 busy of 1000 jiffies gives (15000 + 500) / 1000 = 15, rounded to
            // nearest. Address width and architecture follow this build's pointer size: 9 for
            // 64-bit, else 0.
            out.push_back(Object({
                {"DeviceID", V::Text("CPU" + std::to_string(index++))},
                {"Name", V::Text(p.Name)},
                {"Manufacturer", V::Text(p.Vendor)},
                {"CurrentClockSpeed", V::UInt(kCimUint32, curMhz)},
                {"MaxClockSpeed", V::UInt(kCimUint32, maxMhz)},
                {"LoadPercentage",
                 V::UInt(kCimUint16, total ? (busy * 100 + total / 2) / total : 0)},
                {"NumberOfCores", V::UInt(kCimUint32, uint64_t(p.Cores))},
                {"NumberOfLogicalProcessors", V::UInt(kCimUint32, uint64_t(p.Logical))},
                {"AddressWidth", V::UInt(kCimUint16, sizeof(void*) * 8)},
                {"Architecture", V::UInt(kCimUint16, sizeof(void*) == 8 ? 9 : 0)},
            }));
        }
        // Shared with the per-cpu performance class, so querying either one restarts the interval
        // the other measures.
        if (!times.empty()) lastCpu_ = times;
    } else if (name == "Win32_OperatingSystem") {
        auto mem = fs.ReadMemInfo();
        std::string caption = "Linux";
        std::string osRelease;
        if (fs.ReadFile("/etc/os-release", osRelease)) {
            size_t p = osRelease.find("PRETTY_NAME=");
            if (p != std::string::npos) {
                // Takes the rest of the line after "PRETTY_NAME=". When it is the final line with
                // no newline, the length wraps to a huge value and substr takes everything that is
                // left.
                std::string v = osRelease.substr(p + 12, osRelease.find('\n', p) - p - 12);
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\''))
                    v = v.substr(1, v.size() - 2);
                caption = v;
            }
        }
        utsname u{};
        uname(&u);
        int processes = 0;
        if (auto list = fs.ListDir("/proc"))
            for (const auto& e : *list)
                processes += std::isdigit(static_cast<unsigned char>(e[0])) ? 1 : 0;
        const uint64_t total = mem ? mem->Total / 1024 : 0;
        // Prefers the available-memory figure and falls back to free memory. Both totals are
        // divided by 1024, while Win32_ComputerSystem reports Total undivided.
        const uint64_t avail = mem ? (mem->HasAvailable ? mem->Available : mem->Free) / 1024 : 0;
        out.push_back(Object({
            {"Caption", V::Text(caption)},
            {"Version", V::Text(u.release)},
            {"CSName", V::Text(HostName())},
            {"OSArchitecture", V::Text(sizeof(void*) == 8 ? "64-bit" : "32-bit")},
            {"FreePhysicalMemory", V::UInt(kCimUint64, avail)},
            {"TotalVisibleMemorySize", V::UInt(kCimUint64, total)},
            {"FreeVirtualMemory", V::UInt(kCimUint64, avail + (mem ? mem->SwapFree / 1024 : 0))},
            {"TotalVirtualMemorySize",
             V::UInt(kCimUint64, total + (mem ? mem->SwapTotal / 1024 : 0))},
            {"LastBootUpTime",
             BootTime(fs) ? V::DateTime(WmiDateTime(BootTime(fs))) : V::None(kCimDateTime)},
            {"LocalDateTime", V::DateTime(WmiDateTime(time(nullptr)))},
            {"NumberOfProcesses", V::UInt(kCimUint32, uint64_t(processes))},
        }));
    } else if (name == "Win32_ComputerSystem") {
        auto mem = fs.ReadMemInfo();
        auto cpus = Processors(fs);
        int logical = 0;
        for (const auto& p : cpus) logical += p.Logical;
        const char* user = std::getenv("USER");
        // An empty or unreadable DMI file becomes a null string rather than an empty one.
        auto dmi = [&](const char* f) {
            std::string s = ReadText(fs, std::string("/sys/class/dmi/id/") + f);
            return s.empty() ? V::None(kCimString) : V::Text(s);
        };
        out.push_back(Object({
            {"Name", V::Text(HostName())},
            {"Manufacturer", dmi("sys_vendor")},
            {"Model", dmi("product_name")},
            {"UserName", user ? V::Text(user) : V::None(kCimString)},
            {"NumberOfProcessors", V::UInt(kCimUint32, cpus.size())},
            {"NumberOfLogicalProcessors", V::UInt(kCimUint32, uint64_t(logical))},
            {"TotalPhysicalMemory", V::UInt(kCimUint64, mem ? mem->Total : 0)},
        }));
    } else if (name == "Win32_LogicalDisk") {
        auto drives =
            drives_ ? drives_() : std::vector<std::pair<std::string, std::string>>{{"C:", "/"}};
        std::string mounts;
        fs.ReadFile("/proc/self/mounts", mounts);
        for (const auto& [letter, folder] : drives) {
            struct statvfs st;
            // A folder that cannot be statted is left out of the results entirely.
            if (statvfs(folder.c_str(), &st) != 0) continue;
            std::string type;
            std::istringstream in(mounts);
            std::string dev, dir, t;
            // Reads only device, mount point and type from each mounts line, skipping the rest.
            // The last matching line wins, so the uppermost of stacked mounts gives the type.
            while (in >> dev >> dir >> t) {
                if (dir == folder) type = t;
                in.ignore(1 << 20, '\n');
            }
            out.push_back(Object({
                {"DeviceID", V::Text(letter)},
                {"Name", V::Text(letter)},
                {"DriveType", V::UInt(kCimUint32, 3)},
                {"FileSystem", type.empty() ? V::None(kCimString) : V::Text(type)},
                {"FreeSpace", V::UInt(kCimUint64, uint64_t(st.f_bavail) * st.f_frsize)},
                {"Size", V::UInt(kCimUint64, uint64_t(st.f_blocks) * st.f_frsize)},
                {"VolumeName", V::Text(folder)},
            }));
        }
    } else if (name == "Win32_Battery") {
        if (auto list = fs.ListDir("/sys/class/power_supply"))
            for (const auto& e : *list) {
                const std::string base = "/sys/class/power_supply/" + e + "/";
                // Power supplies of other types, such as mains adapters, are skipped.
                if (ReadText(fs, base + "type") != "Battery") continue;
                auto cap = ReadNumber(fs, base + "capacity");
                std::string status = ReadText(fs, base + "status");
                std::string model = ReadText(fs, base + "model_name");
                out.push_back(Object({
                    {"DeviceID", V::Text(e)},
                    {"Name", V::Text(model.empty() ? e : model)},
                    {"EstimatedChargeRemaining",
                     cap ? V::UInt(kCimUint16, uint64_t(*cap)) : V::None(kCimUint16)},
                    // 1 discharging, 2 on mains, 3 fully charged, 6 charging
                    {"BatteryStatus", V::UInt(kCimUint16, status == "Discharging" ? 1
                                                          : status == "Full"      ? 3
                                                          : status == "Charging"  ? 6
                                                                                  : 2)},
                }));
            }
    } else if (name == "Win32_NetworkAdapter") {
        if (auto list = fs.ListDir("/sys/class/net"))
            for (const auto& e : *list) {
                const std::string base = "/sys/class/net/" + e + "/";
                auto index = ReadNumber(fs, base + "ifindex");
                auto speed = ReadNumber(fs, base + "speed");
                std::string mac = ReadText(fs, base + "address");
                // sysfs gives the address in lower case; Win32 shows it in upper case.
                for (auto& ch : mac) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                out.push_back(Object({
                    {"DeviceID", V::Text(std::to_string(index.value_or(0)))},
                    {"Index", V::UInt(kCimUint32, uint64_t(index.value_or(0)))},
                    {"Name", V::Text(e)},
                    {"NetConnectionID", V::Text(e)},
                    {"MACAddress", mac.empty() ? V::None(kCimString) : V::Text(mac)},
                    {"Speed", speed && *speed > 0 ? V::UInt(kCimUint64, uint64_t(*speed) * 1000000)
                                                  : V::None(kCimUint64)},
                    {"NetEnabled", V::Bool(ReadText(fs, base + "operstate") == "up")},
                }));
            }
    } else if (name == "Win32_Process") {
        const long page = sysconf(_SC_PAGESIZE);
        if (auto list = fs.ListDir("/proc"))
            for (const auto& e : *list) {
                if (!std::isdigit(static_cast<unsigned char>(e[0]))) continue;
                std::string stat;
                if (!fs.ReadFile("/proc/" + e + "/stat", stat)) continue;
                // The command name sits in parentheses and may itself contain spaces or ')'. Only
                // the last ')' reliably ends it.
                size_t open = stat.find('('), close = stat.rfind(')');
                if (open == std::string::npos || close == std::string::npos || close < open)
                    continue;
                // Skips ") " so the stream starts at the state letter. Fields that fail to parse
                // stay 0.
                std::istringstream f(stat.substr(close + 2));
                std::string state;
                long long field[22] = {};
                f >> state;
                for (int i = 0; i < 21 && f >> field[i]; ++i) {
                }
                // After the state: ppid(0) ... num_threads(16) ... rss(20)
                std::string cmd;
                // Arguments are NUL-separated. Replacing the separators joins them with spaces,
                // and Trim removes the one left by the final terminator. Kernel threads have an
                // empty command line and get a null value.
                fs.ReadFile("/proc/" + e + "/cmdline", cmd, 1 << 16);
                std::replace(cmd.begin(), cmd.end(), '\0', ' ');
                out.push_back(Object({
                    {"ProcessId", V::UInt(kCimUint32, std::strtoull(e.c_str(), nullptr, 10))},
                    {"Handle", V::Text(e)},
                    {"Name", V::Text(stat.substr(open + 1, close - open - 1))},
                    {"ParentProcessId", V::UInt(kCimUint32, uint64_t(field[0]))},
                    {"ThreadCount", V::UInt(kCimUint32, uint64_t(field[16]))},
                    {"WorkingSetSize", V::UInt(kCimUint64, uint64_t(field[20]) * uint64_t(page))},
                    {"CommandLine", cmd.empty() ? V::None(kCimString) : V::Text(Trim(cmd))},
                }));
            }
    } else if (name == "Win32_PerfFormattedData_PerfOS_Processor") {
        auto times = CpuTimes(fs);
        for (size_t line = 0; line < times.size(); ++line) {
            auto [b, t] = times[line];
            if (line < lastCpu_.size() && t > lastCpu_[line].second) {
                b -= std::min(b, lastCpu_[line].first);
                t -= lastCpu_[line].second;
            }
            // Same rounding and interval logic as LoadPercentage, here for the aggregate line and
            // for every cpu.
            uint64_t busy = t ? (b * 100 + t / 2) / t : 0;
            out.push_back(Object({
                {"Name", V::Text(line == 0 ? "_Total" : std::to_string(line - 1))},
                {"PercentProcessorTime", V::UInt(kCimUint64, busy)},
                {"PercentIdleTime", V::UInt(kCimUint64, 100 - std::min<uint64_t>(busy, 100))},
            }));
        }
        // The sum comes last, as Windows lists it.
        if (!out.empty()) std::rotate(out.begin(), out.begin() + 1, out.end());
        if (!times.empty()) lastCpu_ = times;
    } else if (name == "Win32_TemperatureProbe" || name == "MSAcpi_ThermalZoneTemperature") {
        if (auto list = fs.ListDir("/sys/class/thermal"))
            for (const auto& e : *list) {
                // Only thermal_zone entries are read; cooling devices in the same directory are
                // skipped.
                if (e.rfind("thermal_zone", 0) != 0) continue;
                const std::string base = "/sys/class/thermal/" + e + "/";
                auto milli = ReadNumber(fs, base + "temp");
                std::string type = ReadText(fs, base + "type");
                if (name == "Win32_TemperatureProbe")
                    out.push_back(Object({
                        {"DeviceID", V::Text(e)},
                        {"Name", V::Text(type.empty() ? e : type)},
                        // tenths of a degree Celsius
                        {"CurrentReading",
                         milli ? V::Int(kCimSint32, *milli / 100) : V::None(kCimSint32)},
                    }));
                else
                    out.push_back(Object({
                        {"InstanceName", V::Text(e)},
                        // tenths of a kelvin
                        {"CurrentTemperature",
                         milli ? V::UInt(kCimUint32,
                                         uint64_t(std::max<int64_t>(0, *milli / 100 + 2732)))
                               : V::None(kCimUint32)},
                        {"Active", V::Bool(true)},
                    }));
            }
    } else if (name == "Win32_Fan") {
        if (auto list = fs.ListDir("/sys/class/hwmon"))
            for (const auto& h : *list) {
                const std::string base = "/sys/class/hwmon/" + h + "/";
                auto files = fs.ListDir(base);
                if (!files) continue;
                const std::string chip = ReadText(fs, base + "name");
                for (const auto& f : *files) {
                    // Accepts only names like "fan1_input", the shortest being 10 characters.
                    // Other hwmon files, and fans without an input file, are skipped.
                    if (f.rfind("fan", 0) != 0 || f.size() < 10 ||
                        f.compare(f.size() - 6, 6, "_input") != 0)
                        continue;
                    const std::string fan = f.substr(0, f.size() - 6);
                    auto rpm = ReadNumber(fs, base + f);
                    std::string label = ReadText(fs, base + fan + "_label");
                    out.push_back(Object({
                        {"DeviceID", V::Text(h + "." + fan)},
                        {"Name",
                         V::Text(label.empty() ? (chip.empty() ? h : chip) + " " + fan : label)},
                        {"DesiredSpeed",
                         rpm ? V::UInt(kCimUint64, uint64_t(std::max<int64_t>(0, *rpm)))
                             : V::None(kCimUint64)},
                        {"ActiveCooling", V::Bool(true)},
                    }));
                }
            }
    }
    // A class with no branch above yields no rows rather than an error.
    return out;
}

} // namespace vantorel
