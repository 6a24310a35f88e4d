/*
 * Tests how the uptime collector turns milliseconds into text with % codes in FormatUptime. It
 * reads /proc/uptime under a fake root, keeps the milliseconds modulo 2^32 and formats them with
 * its Config string. Further tests cover the default format, saving, the XML description, and a
 * comparison with the live boot-time clock.
 */
#include "collectors/UptimeCollector.h"

#include <gtest/gtest.h>

#include <fstream>

#include "FakeSystemTree.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

// Milliseconds per unit, so the cases read as days, hours, minutes, seconds and leftover
// milliseconds.
constexpr uint32_t kHour = 3600000, kMinute = 60000, kSecond = 1000, kDay = 86400000;

TEST(UptimeFormatTest, Codes) {
    struct Case {
        const char* Format;
        uint32_t Ms;
        const char* Value;
    };
    const uint32_t t26h5m = 26 * kHour + 5 * kMinute;
    // In totals this is 76 hours (3·24 + 4), 4565 minutes and 273906 seconds; the 789 ms are
    // dropped.
    const uint32_t t3d = 3 * kDay + 4 * kHour + 5 * kMinute + 6 * kSecond + 789;
    // Plain codes cascade, so %d takes whole days and %h takes what is left: 26 h 5 min gives "1
    // 2". %c codes are parts of the clock and %t codes are whole totals, and neither depends on
    // the other codes present.
    const Case cases[] = {
        {"%h:%pm", t26h5m, "26:05"},
        {"%d %h", t26h5m, "1 2"},
        {"%ch", t26h5m, "2"},
        {"%dd %hh %mm %ss", t3d, "3d 4h 5m 6s"},
        {"%td|%th|%tm|%ts", t3d, "3|76|4565|273906"},
        {"%cd %ch %cm %cs", t3d, "3 4 5 6"},
        // Codes ignore case and every occurrence is replaced.
        {"%D/%d %TH", t3d, "3/3 76"},
        // The cascade only takes what it shows: no days, so hours hold them.
        {"%h h %s s", t3d, "76 h 306 s"},
        {"%m", t3d, "4565"},
        {"%pd:%ph:%pm:%ps", 5 * kMinute + 7 * kSecond, "00:00:05:07"},
        // The padded cascade continues with what the plain one left.
        {"%d %ph", t3d, "3 04"},
        {"%s", 999, "0"},
        {"no codes 100%", t3d, "no codes 100%"},
        {"", t3d, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUptimeCollector::FormatUptime(c.Format, c.Ms), c.Value) << c.Format;
}

TEST(UptimeCollectorTest, ReadsTheUptimeModulo32Bits) {
    FakeSystemTree tree;
    TUptimeCollector source;
    source.SetRoot(tree.Root());
    // %ts is whole seconds and %cs is seconds within the minute, unpadded: 94000 s gives 94000.40
    // and 3.99 s gives 3.3.
    auto ini = TMemIniFile::FromText("[S]\nConfig=%ts.%cs\n");
    source.LoadFromIni(ini, "S");
    // 4294967.29 s is 4294967290 ms, just under 2^32, and leaves 47 s within the minute;
    // 4295067.296 s is 100000 ms past 2^32, so it gives 100.40.
    const std::pair<const char*, const char*> cases[] = {
        {"94000.25 10.00\n", "94000.40"},
        {"3.99 1.00\n", "3.3"},
        // 2^32 ms is 4294967.296 s; the uptime starts again from 0.
        {"4294967.29 1.00\n", "4294967.47"},
        {"4294967.30 1.00\n", "0.0"},
        {"4295067.296 1.00\n", "100.40"},
        // Unreadable: the uptime counts as 0.
        {"", "0.0"},
        {"abc 1.00\n", "0.0"},
        {"12.x4 1.00\n", "0.0"},
    };
    for (const auto& [text, value] : cases) {
        tree.Write("/proc/uptime", text);
        EXPECT_EQ(source.GetValue(), value) << text;
    }
    tree.Remove("/proc/uptime");
    // A missing file also counts as an uptime of 0.
    EXPECT_EQ(source.GetValue(), "0.0");
}

TEST(UptimeCollectorTest, FormatDefaultsSaveAndDescribe) {
    FakeSystemTree tree;
    tree.Write("/proc/uptime", "90061.00 1.00\n");
    TUptimeCollector source;
    source.SetRoot(tree.Root());
    EXPECT_EQ(source.Format(), ""); // until loaded
    auto ini = TMemIniFile::FromText("[S]\nType=TUptimeCollector\n");
    source.LoadFromIni(ini, "S");
    // With no Config key the format shows 90061 s as 1d 1h 1m 1s.
    EXPECT_EQ(source.GetValue(), "1d 1h 1m 1s");

    auto custom = TMemIniFile::FromText("[S]\nConfig=%th hours\n");
    source.LoadFromIni(custom, "S");
    TMemIniFile saved;
    source.Clone()->SaveToIni(saved, "S");
    EXPECT_EQ(saved.GetText(), "[S]\nType=TUptimeCollector\nConfig=%th hours\n");
    EXPECT_EQ(source.GetXmlDescription(),
              "<SOURCE>\r\n<FORMATTEXT>\r\n25 hours</FORMATTEXT>\r\n<UPTIME>%th hours</UPTIME>");
    // Applying the default text also resets the source's own format.
    fake::FakeTextOutput out;
    source.ApplyDefaultText(out);
    EXPECT_EQ(out.Text, "Uptime: %v");
    EXPECT_EQ(source.Format(), "%dd %hh %mm %ss");
}

TEST(UptimeCollectorLiveTest, ReadsThisMachine) {
    TUptimeCollector source;
    auto ini = TMemIniFile::FromText("[S]\nConfig=%ts\n");
    source.LoadFromIni(ini, "S");
    auto seconds = ParseInteger(source.GetValue());
    ASSERT_TRUE(seconds) << source.GetValue();
    EXPECT_GT(*seconds, 0);
    // This machine's uptime comes from the boot-time clock: it agrees with /proc/uptime.
    std::ifstream file("/proc/uptime");
    double before = 0;
    ASSERT_TRUE(file >> before);
    const auto ms = ProcFs().ReadUptimeMs();
    ASSERT_TRUE(ms);
    // ReadUptimeMs runs after the file is read, so it may be ahead by a few seconds but behind
    // only by the file's rounding.
    EXPECT_GE(double(*ms) / 1000, before - 0.01);
    EXPECT_LT(double(*ms) / 1000, before + 5);
}

} // namespace
