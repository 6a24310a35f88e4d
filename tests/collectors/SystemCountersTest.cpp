// The counters that configs written for Windows use most, on fake /proc and /sys trees and on
// this machine compared with /proc and /sys read in the same test.
#include "collectors/PerfCounters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "FakeSystemTree.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

class SystemCountersTest : public ::testing::Test {
protected:
    // Every test gets this hostname, which is what lets IsProvided accept the \\testbox machine
    // prefix.
    void SetUp() override { tree_.Write("/proc/sys/kernel/hostname", "testbox\n"); }

    // "cpu" lines of /proc/stat: user nice system idle iowait irq softirq steal.
    void WriteStat(const std::vector<std::array<int, 8>>& cpus) {
        std::string text;
        for (size_t i = 0; i < cpus.size(); ++i) {
            // Row 0 is the all-CPU line "cpu " and row i is cpu(i−1). Each row gets the eight
            // given fields plus two zero guest fields, ten in all.
            text += i == 0 ? "cpu " : "cpu" + std::to_string(i - 1) + " ";
            for (int v : cpus[i]) text += std::to_string(v) + " ";
            text += "0 0\n";
        }
        // Other lines follow the cpu rows, as in a real /proc/stat.
        tree_.Write("/proc/stat", text + "ctxt 1\nprocs_running 1\n");
    }

    // One line of /proc/diskstats with its 14 fields.
    static std::string DiskLine(const std::string& name, uint64_t reads, uint64_t readMs,
                                uint64_t writes, uint64_t writeMs, uint64_t inFlight,
                                uint64_t busyMs, uint64_t weightedMs) {
        // Fields in /proc/diskstats order: major, minor, name, reads, merged, sectors read, read
        // ms, writes, merged, sectors written, write ms, in flight, busy ms, weighted ms. Sectors
        // are set to eight per request.
        std::ostringstream s;
        s << "8 0 " << name << " " << reads << " 0 " << reads * 8 << " " << readMs << " " << writes
          << " 0 " << writes * 8 << " " << writeMs << " " << inFlight << " " << busyMs << " "
          << weightedMs << "\n";
        return s.str();
    }

    // A disk with partitions as /sys shows it: /sys/block/DISK, /sys/class/block/* links.
    void MakeDisk(const std::string& disk, const std::vector<std::string>& partitions) {
        // The disk's folder lives under /sys/devices and is reached through links. A partition is
        // a subfolder holding a partition file, so resolving its /sys/class/block link and taking
        // the parent gives its disk.
        const std::string dev = "/sys/devices/virtual/test/" + disk;
        tree_.MakeDir(dev);
        tree_.MakeDir("/sys/block");
        tree_.MakeDir("/sys/class/block");
        std::filesystem::create_directory_symlink(tree_.PathOf(dev),
                                                  tree_.PathOf("/sys/block/" + disk));
        std::filesystem::create_directory_symlink(tree_.PathOf(dev),
                                                  tree_.PathOf("/sys/class/block/" + disk));
        for (const auto& p : partitions) {
            tree_.Write(dev + "/" + p + "/partition", "1\n");
            std::filesystem::create_directory_symlink(tree_.PathOf(dev + "/" + p),
                                                      tree_.PathOf("/sys/class/block/" + p));
        }
    }

    // Takes one sample at time 1.0, so it suits only counters that need no second sample. It
    // returns nullopt when AddCounter refuses the path, and removes the counter so the same query
    // can be used again.
    std::optional<double> Read(PerfQuery& q, const std::string& path) {
        auto h = q.AddCounter(path);
        if (!h) return std::nullopt;
        q.Collect(1.0);
        auto v = q.FormattedValue(h);
        q.RemoveCounter(h);
        return v;
    }

    FakeSystemTree tree_;
};

TEST_F(SystemCountersTest, ProcessorTimesAndInformation) {
    // Per step: cpu0 +10 user +20 system +5 irq +5 softirq +60 idle; cpu1 +100 idle.
    auto write = [&](int k) {
        WriteStat({{10 * k, 0, 20 * k, 160 * k, 0, 5 * k, 5 * k, 0},
                   {10 * k, 0, 20 * k, 60 * k, 0, 5 * k, 5 * k, 0},
                   {0, 0, 0, 100 * k, 0, 0, 0, 0}});
    };
    write(1);
    tree_.Write("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3000000\n");
    tree_.Write("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2000000\n");
    tree_.Write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4000000\n");
    tree_.Write("/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1000000\n");
    tree_.Write("/sys/devices/system/cpu/cpu1/cpufreq/base_frequency", "2000000\n");
    tree_.Write("/sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "4000000\n");
    PerfQuery q{ProcFs(tree_.Root())};
    using V = std::vector<std::string>;
    // Each CPU is listed as (0,n) in group 0, followed by the group total and then the overall
    // total.
    EXPECT_EQ(q.ExpandPath("\\Processor Information(*)\\% Processor Time"),
              (V{"\\Processor Information(0,0)\\% Processor Time",
                 "\\Processor Information(0,1)\\% Processor Time",
                 "\\Processor Information(0,_Total)\\% Processor Time",
                 "\\Processor Information(_Total)\\% Processor Time"}));
    // Frequencies are in kHz. cpu0 runs at 3,000,000 against a base of 2,000,000 (Performance 150)
    // and a maximum of 4,000,000 (75 %). Processor Frequency is the base in MHz, 2000, not cpu1's
    // current 1000. Utility is busy time times current over base: 40 × 1.5 = 60 for cpu0. The
    // total uses the average clock, (3,000,000 + 1,000,000) / 2 = base, giving 20 × 1 = 20 rather
    // than the per-CPU average of 30.
    struct Case {
        const char* Path;
        double Value;
    };
    // Between the samples cpu0 spends 100 ticks, 60 of them idle, so Processor Time is 40.
    // Privileged is system plus irq plus softirq, 20 + 5 + 5 = 30; Interrupt Time is irq and DPC
    // Time softirq. The all-CPU row spans 200 ticks, so privileged 30 gives 15, busy 40 gives 20
    // and user 10 gives 5.
    const Case cases[] = {
        {"\\Processor(0)\\% Privileged Time", 30},
        {"\\Processor(0)\\% Processor Time", 40},
        {"\\Processor(_Total)\\% Privileged Time", 15},
        {"\\Processor(0)\\% Interrupt Time", 5},
        {"\\Processor(0)\\% DPC Time", 5},
        {"\\Processor Information(0,0)\\% Privileged Time", 30},
        {"\\Processor Information(_Total)\\% Processor Time", 20},
        {"\\Processor Information(0,_Total)\\% User Time", 5},
        {"\\Processor Information(0,0)\\% Processor Utility", 60}, // 40 % at 1.5 times
        {"\\Processor Information(0,1)\\% Processor Utility", 0},
        {"\\Processor Information(_Total)\\% Processor Utility", 20}, // at the average clock
        {"\\Processor Information(0,0)\\% Processor Performance", 150},
        {"\\Processor Information(_Total)\\% Processor Performance", 100},
        {"\\Processor Information(0,1)\\Processor Frequency", 2000},
        {"\\Processor Information(0,0)\\% of Maximum Frequency", 75},
    };
    std::vector<PerfQuery::Handle> handles;
    for (const auto& c : cases) handles.push_back(q.AddCounter(c.Path));
    // Collect's argument is the sample time in seconds, and rates come from the difference between
    // the samples at 1.0 and 2.0.
    q.Collect(1.0);
    write(2);
    q.Collect(2.0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Path);
        auto v = q.FormattedValue(handles[i]);
        ASSERT_TRUE(v);
        EXPECT_NEAR(*v, cases[i].Value, 1e-9);
    }
}

TEST_F(SystemCountersTest, FrequencyFromCpuinfoWithoutCpufreq) {
    WriteStat({{0, 0, 0, 100, 0, 0, 0, 0}, {0, 0, 0, 100, 0, 0, 0, 0}});
    // No cpufreq files exist, so the frequency is cpuinfo's cpu MHz of 2600 and Performance reads
    // 100.
    tree_.Write("/proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2600.000\n\n");
    PerfQuery q{ProcFs(tree_.Root())};
    EXPECT_EQ(Read(q, "\\Processor Information(0,0)\\Processor Frequency"), 2600.0);
    EXPECT_EQ(Read(q, "\\Processor Information(0,0)\\% Processor Performance"), 100.0);
}

TEST_F(SystemCountersTest, ThermalZonesInKelvin) {
    tree_.Write("/sys/class/thermal/thermal_zone0/temp", "45000\n");
    tree_.Write("/sys/class/thermal/thermal_zone0/type", "acpitz\n");
    // Readings are millidegrees Celsius.
    tree_.Write("/sys/class/thermal/thermal_zone10/temp", "-5500\n");
    tree_.Write("/sys/class/thermal/thermal_zone2/temp", "61250\n");
    tree_.Write("/sys/class/thermal/thermal_zone3/temp", "unreadable\n");
    tree_.MakeDir("/sys/class/thermal/cooling_device0");
    PerfQuery q{ProcFs(tree_.Root())};
    using V = std::vector<std::string>;
    // Zones are listed in numeric order, 2 before 10. Zone 3, whose temp does not parse, is left
    // out, and so is the cooling device.
    EXPECT_EQ(q.ExpandPath("\\Thermal Zone Information(*)\\Temperature"),
              (V{"\\Thermal Zone Information(thermal_zone0)\\Temperature",
                 "\\Thermal Zone Information(thermal_zone2)\\Temperature",
                 "\\Thermal Zone Information(thermal_zone10)\\Temperature"}));
    // Temperature is whole kelvin, rounded: 45 + 273.15 = 318.15 gives 318, and −5.5 + 273.15 =
    // 267.65 gives 268. High Precision is tenths of kelvin: 61.25 + 273.15 = 334.4 gives 3344.
    EXPECT_EQ(Read(q, "\\Thermal Zone Information(thermal_zone0)\\Temperature"), 318.0);
    EXPECT_EQ(Read(q, "\\Thermal Zone Information(thermal_zone2)\\High Precision Temperature"),
              3344.0);
    EXPECT_EQ(Read(q, "\\Thermal Zone Information(thermal_zone10)\\Temperature"), 268.0);
    EXPECT_FALSE(q.ValidatePath("\\Thermal Zone Information(thermal_zone3)\\Temperature"));
}

TEST_F(SystemCountersTest, CommitLimitIsRamPlusSwap) {
    tree_.Write("/proc/meminfo", "MemTotal: 8000000 kB\nMemFree: 1000000 kB\n"
                                 "SwapTotal: 2000000 kB\nCommitLimit: 6000000 kB\n");
    tree_.Write("/proc/vmstat", "pgfault 1000\n");
    PerfQuery q{ProcFs(tree_.Root())};
    // Commit Limit is MemTotal plus SwapTotal, 10,000,000 kB, in bytes; the CommitLimit line
    // itself is not used.
    EXPECT_EQ(Read(q, "\\Memory\\Commit Limit"), 10000000.0 * 1024);
    auto faults = q.AddCounter("\\Memory\\Page Faults/sec");
    q.Collect(1.0);
    tree_.Write("/proc/vmstat", "pgfault 1600\n");
    q.Collect(3.0);
    // pgfault rose by 600 over the 2 s between the samples at 1.0 and 3.0, which is 300 a second.
    EXPECT_EQ(q.FormattedValue(faults), 300.0);
}

TEST_F(SystemCountersTest, DiskTimesAndTheRootsDiskAsZeroC) {
    // Two disks; the root file system is on the second one's second partition.
    MakeDisk("sda", {"sda1"});
    MakeDisk("sdb", {"sdb1", "sdb2"});
    tree_.Write("/proc/mounts", "/dev/sdb2 / ext4 rw 0 0\n/dev/sda1 /mnt/data ext4 rw 0 0\n");
    // Per step, sdb and sdb2 gain 10 reads taking 100 ms, 30 writes taking 300 ms, 250 ms busy and
    // 500 ms weighted, with 2 requests in flight. sda stays at zero.
    auto write = [&](uint64_t k) {
        tree_.Write("/proc/diskstats",
                    DiskLine("sda", 0, 0, 0, 0, 0, 0, 0) + DiskLine("sda1", 0, 0, 0, 0, 0, 0, 0) +
                        DiskLine("sdb", 10 * k, 100 * k, 30 * k, 300 * k, 2, 250 * k, 500 * k) +
                        DiskLine("sdb2", 10 * k, 100 * k, 30 * k, 300 * k, 2, 250 * k, 500 * k));
    };
    write(1);
    PerfQuery q{ProcFs(tree_.Root())};
    DriveMap drives;
    // D: maps to /mnt/data, which is mounted from sda1, so "1 D:" is sda.
    drives.Set('D', "/mnt/data");
    q.SetDriveMap(drives);
    struct Case {
        const char* Path;
        double Value;
    };
    // One second apart: % Disk Time and Avg. Disk Queue Length come from the 500 weighted ms (0.5,
    // shown as 50 %). Read and write times of 100 and 300 ms give 10 % and 30 %, and 250 busy ms
    // leave 75 % idle. Transfers are 10 reads plus 30 writes. A bare number indexes the disks with
    // sda as 0, while "0 C:" is sdb, the disk under /. The total's 25 averages sda's 0 and sdb's
    // 50.
    const Case cases[] = {
        {"\\PhysicalDisk(sdb)\\% Disk Time", 50},  // 500 ms of queue time a second
        {"\\PhysicalDisk(0 C:)\\% Disk Time", 50}, // the root's disk, not the first one
        {"\\PhysicalDisk(1 D:)\\% Disk Time", 0},
        {"\\PhysicalDisk(0 C:)\\% Disk Read Time", 10},
        {"\\PhysicalDisk(0 C:)\\% Disk Write Time", 30},
        {"\\PhysicalDisk(0 C:)\\% Idle Time", 75},
        {"\\PhysicalDisk(0 C:)\\Avg. Disk Queue Length", 0.5},
        {"\\PhysicalDisk(0 C:)\\Current Disk Queue Length", 2},
        {"\\PhysicalDisk(0 C:)\\Disk Reads/sec", 10},
        {"\\PhysicalDisk(0 C:)\\Disk Transfers/sec", 40},
        {"\\PhysicalDisk(0)\\Disk Writes/sec", 0}, // a bare number counts the disks
        {"\\PhysicalDisk(1)\\Disk Writes/sec", 30},
        {"\\PhysicalDisk(_Total)\\% Disk Time", 25}, // the disks' average
    };
    std::vector<PerfQuery::Handle> handles;
    for (const auto& c : cases) {
        // Each path is valid before any sample is taken.
        EXPECT_TRUE(q.ValidatePath(c.Path)) << c.Path;
        handles.push_back(q.AddCounter(c.Path));
    }
    // There is no fifth disk and no E: mapping.
    EXPECT_FALSE(q.ValidatePath("\\PhysicalDisk(5 E:)\\% Disk Time"));
    q.Collect(1.0);
    write(2);
    q.Collect(2.0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Path);
        auto v = q.FormattedValue(handles[i]);
        ASSERT_TRUE(v);
        EXPECT_NEAR(*v, cases[i].Value, 1e-9);
    }
}

TEST_F(SystemCountersTest, LogicalDiskLettersFollowTheDriveMap) {
    tree_.MakeDir("/mnt/data");
    tree_.Write("/proc/mounts", "/dev/vda1 / ext4 rw 0 0\n/dev/vdb1 /mnt/data ext4 rw 0 0\n");
    PerfQuery q{ProcFs(tree_.Root())};
    // C: is the root even without a map; D: becomes valid only once the drive map names its
    // folder.
    EXPECT_TRUE(q.ValidatePath("\\LogicalDisk(C:)\\Free Megabytes"));
    EXPECT_FALSE(q.ValidatePath("\\LogicalDisk(D:)\\Free Megabytes"));
    DriveMap drives;
    drives.Set('D', "/mnt/data");
    q.SetDriveMap(drives);
    EXPECT_TRUE(q.ValidatePath("\\LogicalDisk(D:)\\Free Megabytes"));
    // Drive letters match in either case.
    EXPECT_TRUE(Read(q, "\\LogicalDisk(d:)\\% Free Space"));
}

TEST_F(SystemCountersTest, NetworkBandwidthAndPackets) {
    tree_.WriteNics({{"lo", 1, 100, 100}, {"eth0", 2, 1000, 2000}});
    tree_.Write("/sys/class/net/eth0/speed", "1000\n");
    tree_.Write("/sys/class/net/wlan0/speed", "-1\n");
    PerfQuery q{ProcFs(tree_.Root())};
    // The speed file is in Mbit/s, so 1000 gives 1e9 bits a second; lo reads 0 rather than being
    // refused.
    EXPECT_EQ(Read(q, "\\Network Interface(eth0)\\Current Bandwidth"), 1e9);
    EXPECT_EQ(Read(q, "\\Network Interface(lo)\\Current Bandwidth"), 0.0);
    // Packets/sec needs two samples, so it is added and collected here instead of through Read.
    auto packets = q.AddCounter("\\Network Interface(eth0)\\Packets/sec");
    q.Collect(1.0);
    q.Collect(2.0);
    EXPECT_EQ(q.FormattedValue(packets), 0.0); // the fake tree's counts stay at 1 each
}

TEST_F(SystemCountersTest, ProcessesByFullNameWithThreadsAndPrivateBytes) {
    // Writes a stat line with the thread count in field 20 and the virtual size in field 23. It
    // also writes a status with 2048 kB of RssAnon and 1024 kB of VmSwap.
    auto proc = [&](int pid, const std::string& comm, int threads, uint64_t vsize) {
        tree_.Write("/proc/" + std::to_string(pid) + "/stat",
                    std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 " +
                        std::to_string(threads) + " 0 100 " + std::to_string(vsize) + " 25\n");
        tree_.Write("/proc/" + std::to_string(pid) + "/status",
                    "Name:\t" + comm + "\nRssAnon:\t   2048 kB\nVmSwap:\t   1024 kB\n");
    };
    // The kernel cut both names at 15 characters.
    proc(100, "gnome-shell-cal", 5, 4096000);
    // Process 100's full name comes from its exe link's file name.
    std::filesystem::create_symlink("/usr/libexec/gnome-shell-calendar-server",
                                    tree_.PathOf("/proc/100/exe"));
    proc(200, "averyverylongna", 2, 8192000);
    // Process 200 has no exe link, so its name comes from argv[0] in cmdline. The explicit length
    // keeps the NULs between arguments, where a plain literal would stop at the first.
    tree_.Write("/proc/200/cmdline", std::string("/opt/x/averyverylongname-daemon\0--flag\0", 40));
    proc(300, "exactly15chars_", 1, 0); // a name of exactly 15 characters stays
    // Process 300 keeps its 15-character name, because the cmdline's "other" does not start with
    // it.
    tree_.Write("/proc/300/cmdline", std::string("other\0", 6));
    PerfQuery q{ProcFs(tree_.Root())};
    using V = std::vector<std::string>;
    EXPECT_EQ(q.ExpandPath("\\Process(*)\\Thread Count"),
              (V{"\\Process(gnome-shell-calendar-server)\\Thread Count",
                 "\\Process(averyverylongname-daemon)\\Thread Count",
                 "\\Process(exactly15chars_)\\Thread Count", "\\Process(_Total)\\Thread Count"}));
    EXPECT_EQ(Read(q, "\\Process(gnome-shell-calendar-server)\\Thread Count"), 5.0);
    // Private Bytes is RssAnon plus VmSwap, 3072 kB, in bytes. Working Set - Private is RssAnon
    // alone, and Virtual Bytes is the stat field as written.
    EXPECT_EQ(Read(q, "\\Process(averyverylongname-daemon)\\Private Bytes"), 3072.0 * 1024);
    EXPECT_EQ(Read(q, "\\Process(averyverylongname-daemon)\\Working Set - Private"), 2048.0 * 1024);
    EXPECT_EQ(Read(q, "\\Process(averyverylongname-daemon)\\Virtual Bytes"), 8192000.0);
    EXPECT_EQ(Read(q, "\\Process(averyverylongname-daemon)\\ID Process"), 200.0);
    // The total sums the threads, 5 + 2 + 1 = 8, and gives 0 as its ID.
    EXPECT_EQ(Read(q, "\\Process(_Total)\\Thread Count"), 8.0);
    EXPECT_EQ(Read(q, "\\Process(_Total)\\ID Process"), 0.0);
}

TEST_F(SystemCountersTest, IsProvided) {
    PerfQuery q{ProcFs(tree_.Root())};
    // IsProvided judges the form of object, counter and instance, not whether an instance exists
    // now: firefox is accepted though no such process is in the tree. An object with instances
    // needs one, Memory takes none, and a machine prefix must match the hostname.
    const std::pair<const char*, bool> cases[] = {
        {"\\Processor(_Total)\\% Privileged Time", true},
        {"\\Processor Information(_Total)\\% Processor Utility", true},
        {"\\Thermal Zone Information(*)\\Temperature", true},
        {"\\Memory\\Commit Limit", true},
        {"\\PhysicalDisk(0 C:)\\% Disk Time", true},
        {"\\Network Interface(*)\\Current Bandwidth", true},
        {"\\Process(firefox)\\Private Bytes", true}, // instances come and go
        {"\\Process(*)\\Thread Count", true},
        {"\\\\testbox\\Memory\\Commit Limit", true},
        {"\\Memory\\*", true},
        {"\\GPU Engine(*)\\Utilization Percentage", false},
        {"\\Memory\\Pool Paged Bytes", false},
        {"\\Memory(0)\\Commit Limit", false},
        {"\\Processor\\% Processor Time", false},
        {"\\\\elsewhere\\Memory\\Commit Limit", false},
        {"Memory\\Commit Limit", false},
    };
    for (const auto& [path, provided] : cases) EXPECT_EQ(q.IsProvided(path), provided) << path;
}

// ----- this machine, against /proc and /sys read in the same test -----

uint64_t StatusKb(const std::string& text, const std::string& key) {
    // Finds the first line that starts with `key:`. stoull skips the spaces after the colon and
    // stops at " kB"; the result is 0 when no line matches.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    return 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SystemCountersLiveTest, MatchesProcAndSys) {
    PerfQuery q;
    // This test program by its name.
    std::string self = ReadText("/proc/self/comm");
    self = Trim(self);
    char exe[4096];
    // readlink adds no terminator, so n gives the length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exeName = std::string(exe, size_t(n));
    exeName = exeName.substr(exeName.rfind('/') + 1);
    // comm holds at most 15 characters. When it was cut, the exe file name that starts with it is
    // the name the counters use, as the fake process test checks.
    std::string name = self.size() == 15 && exeName.rfind(self, 0) == 0 ? exeName : self;
    // ctest runs other copies of this program at once, and their instance numbers move as
    // they start and end: ask for every candidate in one snapshot and keep this process's.
    struct Candidate {
        uint64_t id, threads, priv;
    };
    std::vector<Candidate> candidates;
    // Sixteen candidates: the plain name and #1 to #15. A handle of 0 is skipped below.
    for (int i = 0; i < 16; ++i) {
        const std::string instance = i ? name + "#" + std::to_string(i) : name;
        const std::string prefix = "\\Process(" + instance + ")\\";
        candidates.push_back({q.AddCounter(prefix + "ID Process"), q.AddCounter(prefix + "Thread Count"),
                              q.AddCounter(prefix + "Private Bytes")});
    }
    auto limit = q.AddCounter("\\Memory\\Commit Limit");
    // One Collect reads every candidate from the same snapshot.
    q.Collect();
    const std::string status = ReadText("/proc/self/status");
    const std::string meminfo = ReadText("/proc/meminfo");
    uint64_t threads = 0, priv = 0;
    for (const auto& c : candidates)
        if (c.id && q.FormattedValue(c.id) && *q.FormattedValue(c.id) == double(getpid())) {
            threads = c.threads;
            priv = c.priv;
            break;
        }
    ASSERT_NE(threads, 0u);
    ASSERT_TRUE(q.FormattedValue(threads));
    EXPECT_EQ(*q.FormattedValue(threads), double(StatusKb(status, "Threads")));
    // Memory moves a little between the two reads.
    EXPECT_NEAR(*q.FormattedValue(priv),
                double(StatusKb(status, "RssAnon") + StatusKb(status, "VmSwap")) * 1024,
                4.0 * 1048576);
    // Commit Limit follows MemTotal plus SwapTotal here as well, as on the fake tree.
    EXPECT_EQ(*q.FormattedValue(limit),
              double(StatusKb(meminfo, "MemTotal") + StatusKb(meminfo, "SwapTotal")) * 1024);

    // Every interface's bandwidth is its link speed (0 where it has none).
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        const std::string nic = entry.path().filename();
        double speed = 0;
        try {
            // A link without a speed may fail to read or parse, which the catch leaves at 0, and
            // std::max clamps -1 to 0.
            speed = std::max(0.0, std::stod(ReadText(entry.path() / "speed")));
        } catch (const std::exception&) {
        }
        auto h = q.AddCounter("\\Network Interface(" + nic + ")\\Current Bandwidth");
        if (!h) continue; // not in /proc/net/dev (another namespace's)
        q.Collect();
        auto v = q.FormattedValue(h);
        ASSERT_TRUE(v) << nic;
        // The speed file is in Mbit/s.
        EXPECT_EQ(*v, speed * 1e6) << nic;
    }

    // Thermal zones where the machine has them.
    std::error_code ec;
    // With an error_code, a machine without /sys/class/thermal gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/thermal", ec)) {
        const std::string zone = entry.path().filename();
        if (zone.rfind("thermal_zone", 0) != 0) continue;
        auto h =
            q.AddCounter("\\Thermal Zone Information(" + zone + ")\\High Precision Temperature");
        q.Collect();
        const double milli = std::stod(ReadText(entry.path() / "temp"));
        auto v = q.FormattedValue(h);
        if (!v) continue;                                          // a sensor that refuses reads
        EXPECT_NEAR(*v, (milli / 1000 + 273.15) * 10, 20) << zone; // within 2 degrees
    }

    // "0 C:" is the disk that holds the root file system, by /proc/mounts and /sys.
    std::string rootDevice;
    {
        std::istringstream mounts(ReadText("/proc/mounts"));
        std::string device, folder, rest;
        // Each line yields the device and the folder, and getline takes the rest. The last line
        // for / wins, which is the mount on top.
        while (mounts >> device >> folder && std::getline(mounts, rest))
            if (folder == "/") rootDevice = device;
    }
    // A root that is not on a /dev node, such as an overlay, has no disk to compare.
    if (rootDevice.rfind("/dev/", 0) != 0) GTEST_SKIP() << "the root is on " << rootDevice;
    // canonical resolves links such as /dev/mapper or by-uuid names to the kernel's block name. On
    // failure, the path's own file name is used.
    std::string block = std::filesystem::canonical(rootDevice, ec).filename();
    if (ec) block = std::filesystem::path(rootDevice).filename();
    std::string disk = block;
    // A partition's entry resolves inside its disk's folder, the same shape MakeDisk builds, so
    // the parent folder names the disk.
    if (std::filesystem::exists("/sys/class/block/" + block + "/partition"))
        disk = std::filesystem::canonical("/sys/class/block/" + block).parent_path().filename();
    auto byAlias = q.AddCounter("\\PhysicalDisk(0 C:)\\Disk Transfers/sec");
    auto byName = q.AddCounter("\\PhysicalDisk(" + disk + ")\\Disk Transfers/sec");
    auto busy = q.AddCounter("\\PhysicalDisk(0 C:)\\% Disk Time");
    ASSERT_NE(byAlias, 0u);
    ASSERT_TRUE(q.ValidatePath("\\PhysicalDisk(0 C:)\\% Disk Time")) << disk;
    q.Collect();
    // Two samples 20 ms apart give the rate counters an interval.
    usleep(20000);
    q.Collect();
    ASSERT_TRUE(q.FormattedValue(byName)) << disk;
    // The alias and the kernel name select the same disk, so they read the same value.
    EXPECT_EQ(q.FormattedValue(byAlias), q.FormattedValue(byName)) << disk;
    ASSERT_TRUE(q.FormattedValue(busy));
    EXPECT_GE(*q.FormattedValue(busy), 0.0);
    EXPECT_LE(*q.FormattedValue(busy), 100.0);
}

} // namespace
