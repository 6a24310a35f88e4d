/*
 * Checks TPerfmonCollector, a source loaded from an ini section whose Path key holds tab-separated
 * counter paths; its value is the sum of those counters. The counters live in a shared
 * TPerfmonClassServer, whose Collect(second) updates the query for every source. Cases free the
 * server so the next one starts without counters. The fixture points the default root at a fake
 * tree and fixes the decimal separator to a dot, so values compare as text.
 */
#include "collectors/PerfmonCollector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeSystemTree.h"
#include "collectors/PerfmonClassServer.h"
#include "support/Regional.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::DefaultRootGuard;
using vantorel::fake::FakeSystemTree;

namespace {

class PerfmonCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.Write("/proc/sys/kernel/hostname", "testbox\n");
        WriteCounters(0);
    }

    // Two interfaces; sent bytes grow by 800 and 200 per second from `second` 0.
    void WriteCounters(int second) {
        tree_.WriteNics({{"lo", 1, 0, 200u * second}, {"eth0", 2, 0, 800u * second}});
        // Committed_AS grows by 1 kB per second, from 100 kB at second 0 to 102 kB at second 2.
        tree_.Write("/proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 800 kB\n"
                                     "Committed_AS: " +
                                         std::to_string(100 + second) + " kB\n");
    }

    // A collector loaded from a section with these keys.
    std::unique_ptr<TPerfmonCollector> Load(const std::string& keys) {
        // Every source is loaded from a section named "Source 0".
        auto ini = TMemIniFile::FromText("[Source 0]\nType=TPerfmonCollector\n" + keys);
        auto c = std::make_unique<TPerfmonCollector>();
        c->LoadFromIni(ini, "Source 0");
        return c;
    }

    void Collect(double second) { TPerfmonClassServer::Current()->Collect(second); }

    FakeSystemTree tree_;
    // Declared after tree_, so it is built after the tree and torn down before it.
    DefaultRootGuard guard_{tree_.Root()};
    DecimalSeparatorGuard dot_{'.'};
};

TEST_F(PerfmonCollectorTest, SumsEveryPath) {
    struct Case {
        const char* Path;
        const char* Value;
    };
    const Case cases[] = {
        {"\\Network Interface(eth0)\\Bytes Sent/sec", "800"},
        // Paths separated by tabs add up.
        {"\\Network Interface(eth0)\\Bytes Sent/sec\t\\Network Interface(lo)\\Bytes Sent/sec",
         "1000"},
        // A wildcard sums every instance, each once.
        {"\\Network Interface(*)\\Bytes Sent/sec", "1000"},
        {"\\Network Interface(eth0)\\Bytes Sent/sec\t\\Network Interface(eth0)\\Bytes Sent/sec",
         "800"},
        // The local machine by its computer name, and paths that add nothing.
        {"\\\\testbox\\Network Interface(eth0)\\Bytes Sent/sec", "800"},
        {"\\\\otherbox\\Network Interface(eth0)\\Bytes Sent/sec", "0"},
        {"\\Network Interface(eth9)\\Bytes Sent/sec", "0"},
        {"", "0"},
    };
    // Collecting at seconds 10 and 11 gives eth0 800 and lo 200 bytes per second. Freeing the
    // server and rewriting second 0 resets everything for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto source = Load(std::string("Path=") + c.Path + "\n");
        Collect(10);
        WriteCounters(1);
        Collect(11);
        EXPECT_EQ(source->GetValue(), c.Value);
        WriteCounters(0);
        TPerfmonClassServer::FreeCurrent();
    }
}

TEST_F(PerfmonCollectorTest, RateReadsErrorUntilTheSecondCollection) {
    auto source =
        Load("Path=\\Network Interface(eth0)\\Bytes Sent/sec\t\\Memory\\Committed Bytes\n");
    EXPECT_EQ(source->Counters().size(), 2u);
    // No collection has happened yet.
    EXPECT_EQ(source->GetValue(), "[Error]");
    Collect(10);
    EXPECT_EQ(source->GetValue(), "[Error]");
    WriteCounters(2);
    Collect(12);
    // 800 bytes per second plus 102 kB × 1024 = 104448 gives 105248.
    EXPECT_EQ(source->GetValue(), "105248"); // 800 + 102 kB
    // Counters belong to the class server; once it is gone they cannot be read.
    TPerfmonClassServer::FreeCurrent();
    EXPECT_EQ(source->GetValue(), "[Error]");
}

TEST_F(PerfmonCollectorTest, ConvertsWithTheFactorAlone) {
    auto source = Load("Path=\\Network Interface(eth0)\\Bytes Sent/sec\nFromIndex=1\nToIndex=0\n"
                       "Factor=0.125\nAllowConvert=1\n");
    auto off = Load("Path=\\Network Interface(eth0)\\Bytes Sent/sec\nFactor=0.125\n");
    Collect(10);
    WriteCounters(1);
    Collect(11);
    // With AllowConvert the factor applies: 800 × 0.125 = 100. Without it the factor is ignored
    // and the value stays 800.
    EXPECT_EQ(source->GetValue(), "100");
    EXPECT_EQ(off->GetValue(), "800");
}

TEST_F(PerfmonCollectorTest, DestroyingASourceRemovesItsCounters) {
    auto a = Load("Path=\\Network Interface(*)\\Bytes Sent/sec\n");
    auto b = Load("Path=\\Memory\\Committed Bytes\n");
    auto* server = TPerfmonClassServer::Current();
    // The wildcard gives one counter for each of the two interfaces, plus the memory counter;
    // dropping a removes its two.
    EXPECT_EQ(server->Query().CounterCount(), 3u);
    a.reset();
    EXPECT_EQ(server->Query().CounterCount(), 1u);
    EXPECT_EQ(TPerfmonClassServer::Current(), server); // one server for every source
}

TEST_F(PerfmonCollectorTest, SavesClonesAndDescribes) {
    auto source = Load("Path=\\Memory\\Committed Bytes\nFromIndex=3\nToIndex=9\nFactor=2.5\n"
                       "AllowConvert=1\n");
    TMemIniFile saved;
    source->Clone()->SaveToIni(saved, "S");
    // The saved Path keeps a trailing tab after the last path.
    EXPECT_EQ(saved.GetText(), "[S]\nType=TPerfmonCollector\nPath=\\Memory\\Committed Bytes\t\n"
                               "FromIndex=3\nToIndex=9\nFactor=2.5\nAllowConvert=1\n");
    Collect(1);
    // 100 kB at second 0 is 102400 bytes, times the factor 2.5 gives 256000, readable after one
    // collection because the counter is instant.
    EXPECT_EQ(
        source->GetXmlDescription(),
        "<SOURCE>\r\n<FORMATTEXT>\r\n256000</FORMATTEXT>\r\n<PERFMON CONVERTFROM=\"KILOBYTES\" "
        "CONVERTTO=\"\">\\Memory\\Committed Bytes\t</PERFMON>");
    fake::FakeTextOutput out;
    source->ApplyDefaultText(out);
    EXPECT_EQ(out.Text, "Perfmon: %v");
}

TEST_F(PerfmonCollectorTest, LongPathListIsCut) {
    // 3000 filler characters follow the valid path. The text is cut to kMaxPathText + 1
    // characters, and only the memory path makes a counter.
    std::string path = "\\Memory\\Committed Bytes\t" + std::string(3000, 'x');
    auto source = Load("Path=" + path + "\n");
    EXPECT_EQ(source->PathList().size(), TPerfmonCollector::kMaxPathText + 1);
    EXPECT_EQ(source->Counters().size(), 1u);
}

TEST(PerfmonCollectorLiveTest, ReadsThisMachine) {
    auto ini = TMemIniFile::FromText("[S]\nPath=\\Processor(_Total)\\% Processor Time\t"
                                     "\\Memory\\% Committed Bytes In Use\n");
    TPerfmonCollector source;
    source.LoadFromIni(ini, "S");
    TPerfmonClassServer::CollectCurrent();
    usleep(20000);
    TPerfmonClassServer::CollectCurrent();
    std::string v = source.GetValue();
    TPerfmonClassServer::FreeCurrent();
    auto n = ParseFloat(v, DecimalSeparator());
    ASSERT_TRUE(n) << v;
    EXPECT_GE(*n, 0);
    // Two percentages, each between 0 and 100, so the sum lies between 0 and 200.
    EXPECT_LE(*n, 200);
}

} // namespace
