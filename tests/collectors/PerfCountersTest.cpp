/*
 * Checks the counter-path parser, machine-name normalisation and wildcard matching, then PerfQuery
 * reading a fake proc tree written by FakeSystemTree. Each PerfQuery case builds a query on ProcFs
 * rooted at the fake tree, adds counters to get handles, calls Collect with a time in seconds, and
 * reads FormattedValue. FormattedValue is empty until there is enough data: one Collect for
 * instant counters, two for rates. Between collections the fixture rewrites files so every figure
 * moves by a known amount.
 */
#include "collectors/PerfCounters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeSystemTree.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

TEST(CounterPathTest, Parses) {
    // A null Machine or Instance means that part is absent. When Ok is false the parse must fail
    // and the other fields are unused.
    struct Case {
        const char* Path;
        bool Ok;
        const char* Machine;
        const char* Object;
        const char* Instance; // nullptr: no instance part
        const char* Counter;
    };
    // The failing cases are a path without the leading separator, an empty counter, empty
    // parentheses, an empty machine name, an object with no counter, and the empty string.
    const Case cases[] = {
        {"\\Processor(_Total)\\% Processor Time", true, nullptr, "Processor", "_Total",
         "% Processor Time"},
        {"\\\\box\\Memory\\Available MBytes", true, "box", "Memory", nullptr, "Available MBytes"},
        {"\\\\.\\Network Interface(eth0)\\Bytes Sent/sec", true, ".", "Network Interface", "eth0",
         "Bytes Sent/sec"},
        // An instance may hold parentheses and backslashes; it ends at the last ")\".
        {"\\Process((sd-pam))\\Working Set", true, nullptr, "Process", "(sd-pam)", "Working Set"},
        {"\\Paging File(\\??\\C:\\pagefile.sys)\\% Usage", true, nullptr, "Paging File",
         "\\??\\C:\\pagefile.sys", "% Usage"},
        {"Processor(0)\\% Idle Time", false, nullptr, nullptr, nullptr, nullptr},
        {"\\Processor(0)\\", false, nullptr, nullptr, nullptr, nullptr},
        {"\\Processor()\\% Idle Time", false, nullptr, nullptr, nullptr, nullptr},
        {"\\\\\\Memory\\Cache Bytes", false, nullptr, nullptr, nullptr, nullptr},
        {"\\Memory", false, nullptr, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto p = ParseCounterPath(c.Path);
        ASSERT_EQ(p.has_value(), c.Ok);
        if (!c.Ok) continue;
        EXPECT_EQ(p->HasMachine, c.Machine != nullptr);
        if (c.Machine) {
            EXPECT_EQ(p->Machine, c.Machine);
        }
        EXPECT_EQ(p->Object, c.Object);
        EXPECT_EQ(p->HasInstance, c.Instance != nullptr);
        if (c.Instance) {
            EXPECT_EQ(p->Instance, c.Instance);
        }
        EXPECT_EQ(p->Counter, c.Counter);
        // The parse keeps machine and instance text verbatim, so rebuilding gives back exactly the
        // input.
        EXPECT_EQ(MakeCounterPath(*p), c.Path);
    }
}

// A machine part that equals the computer name in any case, or a missing one, becomes the dot
// form; any other name is kept.
TEST(CounterPathTest, MachinePartIsNormalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\testbox\\Memory\\Cache Bytes", "\\\\.\\Memory\\Cache Bytes"},
        {"\\\\TESTBOX\\Memory\\Cache Bytes", "\\\\.\\Memory\\Cache Bytes"},
        {"\\Memory\\Cache Bytes", "\\\\.\\Memory\\Cache Bytes"},
        {"\\\\other\\Memory\\Cache Bytes", "\\\\other\\Memory\\Cache Bytes"},
        // A machine whose name only starts with the computer name is another machine.
        {"\\\\testbox2\\Memory\\Cache Bytes", "\\\\testbox2\\Memory\\Cache Bytes"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormaliseCounterMachine(in, "testbox"), out) << in;
}

// '?' matches exactly one character and '*' any run, including none; case is ignored. An empty
// pattern does not match non-empty text.
TEST(CounterPathTest, Wildcards) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"*", "", true},          {"*", "eth0", true},  {"ETH?", "eth0", true},
        {"eth?", "eth10", false}, {"*0", "eth0", true}, {"e*h*0", "eth0", true},
        {"lo", "eth0", false},    {"", "eth0", false},  {"Pro*r", "Processor", true},
    };
    for (const auto& [pattern, text, match] : cases)
        EXPECT_EQ(WildcardMatch(pattern, text), match) << pattern << " " << text;
}

class PerfQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The computer name is the part before the first dot, which the next case expects to be
        // "testbox".
        tree_.Write("/proc/sys/kernel/hostname", "testbox.example.org\n");
        WriteStat(0);
        tree_.Write("/proc/meminfo", "MemTotal: 8000000 kB\nMemFree: 1000000 kB\n"
                                     "MemAvailable: 4000000 kB\nBuffers: 1000 kB\n"
                                     "Cached: 3000 kB\nSwapTotal: 2000000 kB\n"
                                     "SwapFree: 2000000 kB\nCommitted_AS: 2500000 kB\n");
        tree_.Write("/proc/vmstat", "pgmajfault 100\npswpin 7\npswpout 10\n");
        tree_.Write("/proc/loadavg", "0.10 0.20 0.30 3/321 999\n");
        tree_.Write("/proc/uptime", "1234.56 100.00\n");
        // Each entry is a name and a number, then received and sent byte counts, as the rate
        // results below show.
        tree_.WriteNics({{"lo", 1, 1000, 1000}, {"eth0", 2, 5000, 7000}});
        // /swapfile uses 250 of 1000 and /dev/sdb2 uses 0 of 3000, so the usage figures are 25 %
        // and 6.25 % in total.
        tree_.Write("/proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n"
                                   "/swapfile file 1000 250 -2\n/dev/sdb2 partition 3000 0 -3\n");
    }

    // Two processors; `step` moves every figure on.
    void WriteStat(int step) {
        // Writes user, nice 0, system and idle, then six zero fields.
        auto line = [](const char* name, int user, int system, int idle) {
            return std::string(name) + " " + std::to_string(user) + " 0 " + std::to_string(system) +
                   " " + std::to_string(idle) + " 0 0 0 0 0 0\n";
        };
        // Per step: cpu0 +30 user +10 system +60 idle (40 % busy), cpu1 +10 user +90 idle.
        tree_.Write("/proc/stat",
                    line("cpu", 100 + 40 * step, 100 + 10 * step, 700 + 150 * step) +
                        line("cpu0", 50 + 30 * step, 50 + 10 * step, 350 + 60 * step) +
                        line("cpu1", 50 + 10 * step, 50, 350 + 90 * step) + "ctxt " +
                        std::to_string(1000 + 500 * step) + "\nprocs_running 3\n");
    }

    FakeSystemTree tree_;
};

TEST_F(PerfQueryTest, WildcardsExpandToEveryMatch) {
    PerfQuery q{ProcFs(tree_.Root())};
    EXPECT_EQ(q.ComputerName(), "testbox");
    using V = std::vector<std::string>;
    // Instances come in the order 0, 1, then _Total.
    EXPECT_EQ(q.ExpandPath("\\Processor(*)\\% Processor Time"),
              (V{"\\Processor(0)\\% Processor Time", "\\Processor(1)\\% Processor Time",
                 "\\Processor(_Total)\\% Processor Time"}));
    // The pattern's case is ignored, while the results use the counters' own spelling and keep the
    // machine part as written.
    EXPECT_EQ(q.ExpandPath("\\\\testbox\\network interface(*)\\bytes s*"),
              (V{"\\\\testbox\\Network Interface(lo)\\Bytes Sent/sec",
                 "\\\\testbox\\Network Interface(eth0)\\Bytes Sent/sec"}));
    EXPECT_EQ(q.ExpandPath("\\Memory\\Available MBytes"), (V{"\\Memory\\Available MBytes"}));
    // Two swap entries plus _Total.
    EXPECT_EQ(q.ExpandPath("\\Paging File(*)\\% Usage")->size(), 3u);
    // A valid path that matches no instance gives an empty list, unlike a malformed path, which
    // gives no result.
    EXPECT_EQ(q.ExpandPath("\\Processor(7)\\% Processor Time"), V{});
    // Malformed paths and other machines do not expand.
    EXPECT_FALSE(q.ExpandPath("Memory\\Available MBytes"));
    EXPECT_FALSE(q.ExpandPath("\\\\elsewhere\\Memory\\Available MBytes"));
}

TEST_F(PerfQueryTest, Validates) {
    PerfQuery q{ProcFs(tree_.Root())};
    // An instance must exist, an object with instances needs one, and an object without instances
    // rejects one.
    const std::pair<const char*, bool> cases[] = {
        {"\\Processor(1)\\% User Time", true},
        {"\\\\.\\processor(_total)\\% idle time", true},
        {"\\\\TESTBOX\\Memory\\Committed Bytes", true},
        {"\\Processor(2)\\% User Time", false},
        {"\\Processor\\% User Time", false},
        {"\\Memory(0)\\Committed Bytes", false},
        {"\\Memory\\No Such Counter", false},
        {"\\NoSuchObject\\Threads", false},
        {"\\\\elsewhere\\Memory\\Committed Bytes", false},
    };
    for (const auto& [path, ok] : cases) EXPECT_EQ(q.ValidatePath(path), ok) << path;
}

TEST_F(PerfQueryTest, RatesNeedTwoCollections) {
    PerfQuery q{ProcFs(tree_.Root())};
    auto cpu0 = q.AddCounter("\\Processor(0)\\% Processor Time");
    auto total = q.AddCounter("\\\\.\\Processor(_Total)\\% Processor Time");
    auto user1 = q.AddCounter("\\Processor(1)\\% User Time");
    auto ctxt = q.AddCounter("\\System\\Context Switches/sec");
    auto rx = q.AddCounter("\\Network Interface(eth0)\\Bytes Received/sec");
    auto all = q.AddCounter("\\Network Interface(lo)\\Bytes Total/sec");
    auto avail = q.AddCounter("\\Memory\\Available MBytes");
    // A handle of 0 means AddCounter failed.
    for (auto h : {cpu0, total, user1, ctxt, rx, all, avail}) ASSERT_NE(h, 0u);

    EXPECT_FALSE(q.FormattedValue(avail)); // nothing collected yet
    q.Collect(10.0);
    EXPECT_FALSE(q.FormattedValue(cpu0));
    EXPECT_FALSE(q.FormattedValue(rx));
    // 4000000 / 1024 is 3906.25, cut to whole megabytes.
    EXPECT_EQ(q.FormattedValue(avail), 3906.0); // 4000000 kB, whole megabytes

    WriteStat(1);
    tree_.WriteNics({{"lo", 1, 1400, 1200}, {"eth0", 2, 9000, 7000}});
    q.Collect(12.0);
    // The times 10 to 12 give a 2-second interval. cpu0 is 40 busy ticks of 100, the total 50 of
    // 200, and cpu1 user 10 of 100. Context switches are 500 / 2, eth0 received (9000 - 5000) / 2,
    // and lo total (2600 - 2000) / 2.
    EXPECT_DOUBLE_EQ(*q.FormattedValue(cpu0), 40.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(total), 25.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(user1), 10.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(ctxt), 250.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(rx), 2000.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(all), 300.0);

    // A counter that went back (interface reset) reads 0, not a huge or negative rate.
    tree_.WriteNics({{"lo", 1, 10, 10}, {"eth0", 2, 100, 7000}});
    q.Collect(14.0);
    // Received bytes dropped from 9000 to 100.
    EXPECT_EQ(q.FormattedValue(rx), 0.0);

    // An instance that disappears has no data until it has been seen twice again.
    tree_.WriteNics({{"lo", 1, 10, 10}});
    q.Collect(16.0);
    EXPECT_FALSE(q.FormattedValue(rx));
    tree_.WriteNics({{"lo", 1, 10, 10}, {"eth0", 2, 200, 7000}});
    // The first sighting after the gap only sets a new base.
    q.Collect(18.0);
    EXPECT_FALSE(q.FormattedValue(rx));
    tree_.WriteNics({{"lo", 1, 10, 10}, {"eth0", 2, 400, 7000}});
    q.Collect(20.0);
    // (400 - 200) bytes over 2 seconds.
    EXPECT_DOUBLE_EQ(*q.FormattedValue(rx), 100.0);

    q.RemoveCounter(rx);
    // Seven counters were added, so six remain.
    EXPECT_FALSE(q.FormattedValue(rx));
    EXPECT_EQ(q.CounterCount(), 6u);
}

TEST_F(PerfQueryTest, InstantCounters) {
    tree_.Write("/proc/mounts", "/dev/vda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n"
                                "/dev/loop3 /snap/x squashfs ro 0 0\n");
    tree_.Write("/proc/diskstats", "");
    PerfQuery q{ProcFs(tree_.Root())};
    struct Case {
        const char* Path;
        double Value;
    };
    // Values derived from SetUp: 4000000 kB × 1024; Committed_AS 2500000 kB × 1024; 2500000 /
    // (8000000 + 2000000); Buffers plus Cached (4000 kB) × 1024; 321 threads from loadavg; 250 /
    // 1000 and 250 / 4000 for swap.
    const Case cases[] = {
        {"\\Memory\\Available Bytes", 4096000000.0},
        {"\\Memory\\Available KBytes", 4000000.0},
        {"\\Memory\\Committed Bytes", 2560000000.0},
        {"\\Memory\\% Committed Bytes In Use", 25.0}, // of RAM plus swap
        {"\\Memory\\Cache Bytes", 4096000.0},
        {"\\System\\Threads", 321.0},
        {"\\System\\System Up Time", 1234.56},
        {"\\System\\Processor Queue Length", 2.0},
        {"\\Paging File(/swapfile)\\% Usage", 25.0},
        {"\\Paging File(_Total)\\% Usage", 6.25},
    };
    std::vector<PerfQuery::Handle> handles;
    for (const auto& c : cases) handles.push_back(q.AddCounter(c.Path));
    // The system drive's letter names the root file system.
    auto free = q.AddCounter("\\LogicalDisk(C:)\\% Free Space");
    // A single collection is enough because none of these is a rate.
    q.Collect(1.0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Path);
        ASSERT_TRUE(q.FormattedValue(handles[i]));
        EXPECT_NEAR(*q.FormattedValue(handles[i]), cases[i].Value, 1e-9);
    }
    ASSERT_TRUE(q.FormattedValue(free));
    // Only the range is checked, since the free space is not set by the fake tree.
    EXPECT_GE(*q.FormattedValue(free), 0.0);
    EXPECT_LE(*q.FormattedValue(free), 100.0);
    // Loop devices and pseudo file systems are no volumes.
    EXPECT_EQ(q.ExpandPath("\\LogicalDisk(*)\\Free Megabytes")->size(), 2u);
}

TEST_F(PerfQueryTest, ProcessesOfOneNameAreNumbered) {
    // After the name come fields 3 onward of a process stat line, with utime as field 14 and rss
    // as field 24.
    auto proc = [&](int pid, const char* name, int ticks, int rssPages) {
        std::string fields = "S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(ticks) +
                             " 0 0 0 20 0 1 0 "
                             "100 1000 " +
                             std::to_string(rssPages) + "\n";
        tree_.Write("/proc/" + std::to_string(pid) + "/stat",
                    std::to_string(pid) + " (" + name + ") " + fields);
    };
    proc(10, "bash", 100, 10);
    // The name holds ") ", so it must end at the last closing parenthesis.
    proc(20, "my (odd) name", 100, 10);
    proc(30, "bash", 100, 10);
    tree_.Write("/proc/40/stat", "garbage"); // a damaged entry is left out
    PerfQuery q{ProcFs(tree_.Root())};
    using V = std::vector<std::string>;
    // Instances follow pid order; the second bash becomes bash#1, _Total comes last, and the
    // damaged pid 40 is missing.
    EXPECT_EQ(q.ExpandPath("\\Process(*)\\Working Set"),
              (V{"\\Process(bash)\\Working Set", "\\Process(my (odd) name)\\Working Set",
                 "\\Process(bash#1)\\Working Set", "\\Process(_Total)\\Working Set"}));

    auto second = q.AddCounter("\\Process(bash#1)\\% Processor Time");
    q.Collect(100.0);
    const long ticks = ProcFs::ClockTicksPerSecond();
    // ClockTicksPerSecond ticks are one CPU-second; over 100 to 102 that gives 50 %.
    proc(30, "bash", 100 + int(ticks), 10); // one second of CPU in two seconds
    q.Collect(102.0);
    EXPECT_DOUBLE_EQ(*q.FormattedValue(second), 50.0);
}

// A malformed stat line, binary meminfo and a short net/dev line each leave their counters empty,
// even after two collections.
TEST_F(PerfQueryTest, DamagedFilesGiveNoData) {
    tree_.Write("/proc/stat", "cpu nonsense\n");
    tree_.Write("/proc/meminfo", "\x01\x02 garbage");
    tree_.Write("/proc/net/dev", "eth0: 1 2\n");
    PerfQuery q{ProcFs(tree_.Root())};
    auto cpu = q.AddCounter("\\Processor(_Total)\\% Processor Time");
    auto mem = q.AddCounter("\\Memory\\Available Bytes");
    auto net = q.AddCounter("\\Network Interface(eth0)\\Bytes Sent/sec");
    for (double t : {1.0, 2.0}) q.Collect(t);
    EXPECT_FALSE(q.FormattedValue(cpu));
    EXPECT_FALSE(q.FormattedValue(mem));
    EXPECT_FALSE(q.FormattedValue(net));
}

TEST(PerfQueryLiveTest, ReadsThisMachine) {
    PerfQuery q;
    auto cpu = q.AddCounter("\\Processor(_Total)\\% Processor Time");
    auto mem = q.AddCounter("\\Memory\\Available Bytes");
    auto up = q.AddCounter("\\System\\System Up Time");
    auto procs = q.AddCounter("\\System\\Processes");
    auto working = q.AddCounter("\\Process(_Total)\\Working Set");
    // Reads the real /proc. The 20 ms pause gives the rate a nonzero interval, and only bounds are
    // checked.
    q.Collect();
    usleep(20000);
    q.Collect();
    ASSERT_TRUE(q.FormattedValue(cpu));
    EXPECT_GE(*q.FormattedValue(cpu), 0.0);
    EXPECT_LE(*q.FormattedValue(cpu), 100.0);
    EXPECT_GT(*q.FormattedValue(mem), 0.0);
    EXPECT_GT(*q.FormattedValue(up), 0.0);
    EXPECT_GE(*q.FormattedValue(procs), 1.0);
    EXPECT_GT(*q.FormattedValue(working), 0.0);
    EXPECT_FALSE(q.ExpandPath("\\Network Interface(*)\\Bytes Total/sec")->empty());
}

} // namespace
