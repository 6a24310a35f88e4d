/*
 * Tests the memory collector against a fake system tree holding /proc/meminfo, /proc/swaps and
 * /proc/self/status, plus one live run on the real machine. SetUp writes known figures, and Value
 * builds a collector from INI keys for kind, result and unit, points it at the fake root and reads
 * one value. The decimal separator stays '.' for each test, so fractional results compare as text.
 */
#include "collectors/MemoryCollector.h"

#include <gtest/gtest.h>

#include "FakeSystemTree.h"
#include "support/Regional.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

class MemoryCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RAM 16000 MB with 8000 MB available; swap 12000 MB; 10000 MB committed.
        tree_.Write("/proc/meminfo", "MemTotal:       16384000 kB\n"
                                     "MemFree:         1024000 kB\n"
                                     "MemAvailable:    8192000 kB\n"
                                     "Buffers:           10240 kB\n"
                                     "Cached:          2048000 kB\n"
                                     "SwapTotal:      12288000 kB\n"
                                     "SwapFree:       12288000 kB\n"
                                     "CommitLimit:    20480000 kB\n"
                                     "Committed_AS:   10240000 kB\n");
        // The space in the swap file's name is escaped as \040, as /proc/swaps writes it; its
        // 12288000 kB are 12000 MB.
        tree_.Write("/proc/swaps", "Filename Type Size Used Priority\n"
                                   "/swap\\040file file 12288000 0 -2\n");
        // VmSize 1048576 kB is the 1024 MB that the Virtual kind reports as used.
        tree_.Write("/proc/self/status", "Name:\tvantorel\nVmPeak:\t 2000000 kB\n"
                                         "VmSize:\t 1048576 kB\n");
    }

    // The root is set before GetValue so the figures come from the fake tree and not from this
    // machine.
    std::string Value(const std::string& kind, const std::string& result, const std::string& unit) {
        auto ini = TMemIniFile::FromText("[S]\nMemoryType=" + kind + "\nResultType=" + result +
                                         "\nBaseValue=" + unit + "\n");
        TMemoryCollector source;
        source.SetRoot(tree_.Root());
        source.LoadFromIni(ini, "S");
        return source.GetValue();
    }

    FakeSystemTree tree_;
    // Keeps '.' as decimal separator while the fixture lives, so "15.625" matches whatever the
    // regional setting is.
    DecimalSeparatorGuard dot_{'.'};
};

TEST_F(MemoryCollectorTest, KindsResultsAndUnits) {
    struct Case {
        const char* Kind;
        const char* Result;
        const char* Unit;
        const char* Value;
    };
    // Free is MemAvailable, not MemFree: 8192000 kB / 1024 = 8000 MB. Used is 16000 - 8000 MB,
    // total 16384000 kB / 1024 / 1024 = 15.625 GB, and bytes are 8192000 × 1024 = 8388608000.
    const Case cases[] = {
        {"Physical", "Free Mem", "MegaBytes", "8000"},
        {"Physical", "Used Mem", "MegaBytes", "8000"},
        {"Physical", "Total Mem", "GigaBytes", "15.625"},
        {"Physical", "Free Mem", "KiloBytes", "8192000"},
        {"Physical", "Used Mem", "%", "50"},
        // Units outside the list give bytes.
        {"Physical", "Free Mem", "Bytes", "8388608000"},
        {"Physical", "Free Mem", "megabytes", "8388608000"},
        // Commit: RAM plus swap, less what is committed.
        {"PageFile", "Total Mem", "MegaBytes", "28000"},
        {"PageFile", "Free Mem", "MegaBytes", "18000"},
        {"PageFile", "Used Mem", "MegaBytes", "10000"},
        // The swap areas are the page files; what is committed counts as used.
        {"PageFile (Actual)", "Total Mem", "MegaBytes", "12000"},
        {"PageFile (Actual)", "Used Mem", "MegaBytes", "10000"},
        {"PageFile (Actual)", "Free Mem", "MegaBytes", "2000"},
        {"Virtual", "Used Mem", "MegaBytes", "1024"},
        // Kinds and results are compared case-sensitively.
        {"physical", "Free Mem", "MegaBytes", "MemError"},
        {"Physical", "free mem", "MegaBytes", "MemError"},
        {"Swap", "Free Mem", "MegaBytes", "MemError"},
    };
    // PageFile totals 16000 + 12000 = 28000 MB with Committed_AS, 10000 MB, as used, leaving
    // 18000; the actual page file is the 12000 MB swap with the same 10000 MB used, leaving 2000.
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.Kind, c.Result, c.Unit), c.Value)
            << c.Kind << "/" << c.Result << "/" << c.Unit;
}

TEST_F(MemoryCollectorTest, ComputesIn32BitFloats) {
    // 16777217 kB is one more than a float holds exactly: the value carries the rounding.
    tree_.Write("/proc/meminfo",
                "MemTotal: 33554432 kB\nMemFree: 1 kB\nMemAvailable: 16777217 kB\n");
    // 16777217 stored as a float becomes 16777216, and 16777216 / 1024 is 16384 exactly.
    EXPECT_EQ(Value("Physical", "Free Mem", "MegaBytes"), "16384");
    tree_.Write("/proc/meminfo", "MemTotal: 8000000 kB\nMemFree: 1 kB\nMemAvailable: 3539743 kB\n");
    // 3539743 / 1024 is 3456 + 799/1024 = 3456.7802734375, printed with all its digits.
    EXPECT_EQ(Value("Physical", "Free Mem", "MegaBytes"), "3456.7802734375");
}

TEST_F(MemoryCollectorTest, WithoutSwapAreasTheActualPageFileIsTheCommitLimit) {
    tree_.Write("/proc/swaps", "Filename Type Size Used Priority\n");
    tree_.Write("/proc/meminfo", "MemTotal: 4096000 kB\nMemFree: 1 kB\nMemAvailable: 1 kB\n"
                                 "Committed_AS: 1024000 kB\n");
    // 4096000 kB is 4000 MB with no swap area listed; free is that less the 1000 MB committed.
    EXPECT_EQ(Value("PageFile (Actual)", "Total Mem", "MegaBytes"), "4000");
    EXPECT_EQ(Value("PageFile (Actual)", "Free Mem", "MegaBytes"), "3000");
}

TEST_F(MemoryCollectorTest, UnreadableFiguresGiveError) {
    for (const char* text : {"", "MemTotal: lots\n", "garbage\x01\x02"}) {
        tree_.Write("/proc/meminfo", text);
        // Unreadable figures give "[Error]", unlike an unknown kind or result, which gives
        // "MemError".
        EXPECT_EQ(Value("Physical", "Free Mem", "MegaBytes"), "[Error]");
    }
    tree_.Remove("/proc/meminfo");
    // A missing file is reported the same way.
    EXPECT_EQ(Value("Physical", "Free Mem", "MegaBytes"), "[Error]");
}

TEST_F(MemoryCollectorTest, DefaultsSaveAndDescribe) {
    auto ini = TMemIniFile::FromText("[S]\nType=TMemoryCollector\n");
    TMemoryCollector source;
    source.SetRoot(tree_.Root());
    source.LoadFromIni(ini, "S");
    // A section holding only Type loads Physical, Free Mem and MegaBytes, which read the fixture's
    // 8000 MB available.
    EXPECT_EQ(source.GetValue(), "8000");
    TMemIniFile saved;
    source.Clone()->SaveToIni(saved, "S");
    // The clone writes all three keys after Type, in this order.
    EXPECT_EQ(saved.GetText(), "[S]\nType=TMemoryCollector\nBaseValue=MegaBytes\n"
                               "ResultType=Free Mem\nMemoryType=Physical\n");
    // Lines end in \r\n, FORMATTEXT carries the current value, and the settings are written in
    // upper case.
    EXPECT_EQ(source.GetXmlDescription(), "<SOURCE>\r\n<FORMATTEXT>\r\n8000</FORMATTEXT>\r\n"
                                          "<MEMORY TYPE=\"PHYSICAL\" RETURN=\"FREE\" "
                                          "UNIT=\"MEGABYTES\" />");
    auto pct = TMemIniFile::FromText("[S]\nResultType=Other\nBaseValue=%\nMemoryType=PageFile\n");
    source.LoadFromIni(pct, "S");
    // An unknown result type is described as an empty RETURN and its value is MemError; % is
    // written as PERCENT.
    EXPECT_EQ(source.GetXmlDescription(),
              "<SOURCE>\r\n<FORMATTEXT>\r\nMemError</FORMATTEXT>\r\n"
              "<MEMORY TYPE=\"PAGEFILE\" RETURN=\"\" UNIT=\"PERCENT\" />");
}

TEST(MemoryCollectorLiveTest, ReadsThisMachine) {
    DecimalSeparatorGuard dot('.');
    // The real figures can't be predicted, so only the range of each default Free Mem percentage
    // is checked.
    for (const char* kind : {"Physical", "Virtual", "PageFile", "PageFile (Actual)"}) {
        auto ini =
            TMemIniFile::FromText(std::string("[S]\nMemoryType=") + kind + "\nBaseValue=%\n");
        TMemoryCollector source;
        source.LoadFromIni(ini, "S");
        auto pct = ParseFloat(source.GetValue(), '.');
        ASSERT_TRUE(pct) << kind << ": " << source.GetValue();
        EXPECT_LE(*pct, 100.0) << kind;
        // The actual page file's free part is swap less what is committed, which drops below zero
        // when more is committed than the swap holds.
        if (std::string(kind) != "PageFile (Actual)") {
            EXPECT_GE(*pct, 0.0) << kind;
        }
    }
}

} // namespace
