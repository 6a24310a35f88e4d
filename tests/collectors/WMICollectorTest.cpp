/*
 * Tests the WMI collector and the WMI service it queries on Linux. Covered are the WQL parser,
 * answers that must agree with /proc, /sys and statvfs, the failure texts, and how CIM values
 * become text. The collector tests check query building, Factor scaling and the log of background
 * work. Query wraps RunQuery for this computer, and tests that start background work end by
 * waiting for the workers to stop.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

#include "BackgroundTestSupport.h"
#include "collectors/WMICollector.h"
#include "model/ClientState.h"
#include "platform/WmiService.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/Regional.h"

namespace vantorel {
namespace {

using namespace bgtest;

// Always asks this computer, "."; the namespace defaults to root\cimv2.
std::string Query(const std::string& wql, const std::string& property,
                  const std::string& ns = "root\\cimv2") {
    return TWMICollector::RunQuery(".", ns, wql, property);
}

// Returns the rest of the first line that starts with key, with leading spaces, tabs and colons
// removed, or "" when no line matches; a line "MemTotal:  16 kB" gives "16 kB".
std::string Field(const std::string& file, const std::string& key) {
    std::istringstream in(ReadAll(file));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            std::string v = line.substr(key.size());
            size_t b = v.find_first_not_of(" \t:");
            return b == std::string::npos ? "" : v.substr(b);
        }
    return "";
}

TEST(WqlReader, ReadsQueriesAndRejectsBrokenOnes) {
    WqlQuery q;
    std::string error;
    // Keywords are taken in any case and the class keeps its spelling; AND binds tighter than OR,
    // so this WHERE becomes two OR groups holding two and three conditions.
    ASSERT_TRUE(ParseWql("select Name, DeviceID from WIN32_processor where DeviceID = 'CPU0' and "
                         "Load>=5 OR Name is not null AND x=\"a\\\"b\" and y=TRUE",
                         q, error))
        << error;
    EXPECT_EQ(q.Properties, (std::vector<std::string>{"Name", "DeviceID"}));
    EXPECT_EQ(q.Class, "WIN32_processor");
    ASSERT_EQ(q.Where.size(), 2u);
    ASSERT_EQ(q.Where[0].size(), 2u);
    EXPECT_EQ(q.Where[0][0].Literal, "CPU0");
    EXPECT_EQ(q.Where[0][1].Op, ">=");
    EXPECT_EQ(q.Where[0][1].LiteralKind, WqlCondition::Number);
    ASSERT_EQ(q.Where[1].size(), 3u);
    // IS NOT NULL is kept with its operator in upper case, and a backslash escapes a quote inside
    // a double-quoted literal.
    EXPECT_EQ(q.Where[1][0].Op, "IS NOT");
    EXPECT_EQ(q.Where[1][1].Literal, "a\"b");
    EXPECT_EQ(q.Where[1][2].LiteralKind, WqlCondition::Boolean);
    // SELECT * gives an empty property list.
    EXPECT_TRUE(ParseWql("SELECT * FROM Win32_Battery", q, error));
    EXPECT_TRUE(q.Properties.empty());

    // Rejected here are other statements, missing parts, an unclosed string, a dangling AND,
    // conditions not joined by AND or OR, trailing text, and a number with a suffix.
    for (const char* bad :
         {"", "SELECT", "SELECT Name", "SELECT Name FROM", "SELECT FROM x",
          "SELECT a FROM b WHERE ", "SELECT a FROM b WHERE c",
          "SELECT a FROM b WHERE c=", "SELECT a FROM b WHERE c='open",
          "SELECT a FROM b WHERE c=1 AND", "SELECT a FROM b c", "SELECT a FROM b WHERE c=1 d=2",
          "DELETE a FROM b", "SELECT a FROM b WHERE c=1; DROP", "SELECT a FROM b WHERE c=1x"})
        EXPECT_FALSE(ParseWql(bad, q, error)) << bad;
}

TEST(WmiService, AgreesWithProcAndSys) {
    // Memory and boot time as /proc tells them.
    const std::string memTotal = Field("/proc/meminfo", "MemTotal");
    // The service gives the number without a unit, so " kB" is added before comparing with
    // /proc/meminfo.
    EXPECT_EQ(Query("SELECT TotalVisibleMemorySize FROM Win32_OperatingSystem",
                    "TotalVisibleMemorySize") +
                  " kB",
              memTotal);
    const int64_t btime = std::atoll(Field("/proc/stat", "btime").c_str());
    // Class and property names match in any case; LastBootUpTime is the btime from /proc/stat in
    // WMI date-time form.
    EXPECT_EQ(Query("select lastbootuptime from win32_operatingsystem", "LastBootUpTime"),
              WmiDateTime(btime));
    // The first processor's name; one logical processor per "processor" line.
    EXPECT_EQ(Query("SELECT Name FROM Win32_Processor WHERE DeviceID='cpu0'", "Name"),
              Field("/proc/cpuinfo", "model name"));
    // The query above matched 'cpu0' to the device CPU0 (see the last FailuresGiveTheirTexts
    // case), so text comparisons in WHERE ignore case.
    int logical = 0;
    std::istringstream cpuinfo(ReadAll("/proc/cpuinfo"));
    for (std::string line; std::getline(cpuinfo, line);) logical += line.rfind("processor", 0) == 0;
    EXPECT_EQ(Query("SELECT NumberOfLogicalProcessors FROM Win32_ComputerSystem",
                    "NumberOfLogicalProcessors"),
              std::to_string(logical));
    // "C:" is the root file system.
    struct statvfs st;
    // Size is the total block count times the fragment size of the root file system, in bytes.
    ASSERT_EQ(statvfs("/", &st), 0);
    EXPECT_EQ(
        Query("SELECT Size FROM Win32_LogicalDisk WHERE DeviceID=\"C:\" AND DriveType=3", "Size"),
        std::to_string(uint64_t(st.f_blocks) * st.f_frsize));
    // This process, by its id.
    const std::string pid = std::to_string(getpid());
    // The process name is the first line of /proc/self/comm, without its newline.
    EXPECT_EQ(Query("SELECT Name FROM Win32_Process WHERE ProcessId=" + pid, "Name"),
              ReadAll("/proc/self/comm").substr(0, ReadAll("/proc/self/comm").find('\n')));
    // The loopback adapter.
    EXPECT_EQ(Query("SELECT Index FROM Win32_NetworkAdapter WHERE Name='LO'", "Index"),
              ReadAll("/sys/class/net/lo/ifindex")
                  .substr(0, ReadAll("/sys/class/net/lo/ifindex").find('\n')));
    // Percent time over all processors is checked only for the 0 to 100 range, because the load
    // changes between reads.
    const std::string total = Query("SELECT PercentProcessorTime FROM "
                                    "Win32_PerfFormattedData_PerfOS_Processor WHERE Name='_Total'",
                                    "PercentProcessorTime");
    EXPECT_GE(std::atoi(total.c_str()), 0);
    EXPECT_LE(std::atoi(total.c_str()), 100);
    EXPECT_GT(
        std::atoi(
            Query("SELECT CurrentClockSpeed FROM Win32_Processor", "CurrentClockSpeed").c_str()),
        0);
}

TEST(WmiService, FailuresGiveTheirTexts) {
    // With no language loaded, failures give the bracketed texts below.
    UnloadLanguage();
    const struct {
        const char* computer;
        const char* ns;
        const char* wql;
        const char* property;
        const char* expected;
    } cases[] = {
        {".", "root\\cimv2", "SELECT Name FROM Win32_Process WHERE ProcessId=0", "Name",
         "[Object not found]"},
        {".", "root\\cimv2", "SELECT Nope FROM Win32_Processor", "Nope", "[Invalid query]"},
        {".", "root\\cimv2", "SELECT Name FROM Win32_Nothing", "Name", "[Invalid query]"},
        {".", "root\\cimv2", "SELECT Name FROM Win32_Processor WHERE ", "Name", "[Invalid query]"},
        {".", "root\\default", "SELECT Name FROM Win32_Processor", "Name", "[Invalid query]"},
        {"otherhost.example", "root\\cimv2", "SELECT Name FROM Win32_Processor", "Name",
         "[Invalid query]"},
        {"localhost", "root/cimv2", "SELECT DeviceID FROM Win32_Processor", "DeviceID", "CPU0"},
    };
    // An unknown property, class or namespace, a broken query and another computer all give
    // "[Invalid query]"; only a missing instance gives "[Object not found]", and "localhost" with
    // a slash-separated namespace still gets an answer.
    for (const auto& c : cases)
        EXPECT_EQ(TWMICollector::RunQuery(c.computer, c.ns, c.wql, c.property), c.expected)
            << c.wql;
}

TEST(WmiCollector, CimTypesBecomeTexts) {
    UnloadLanguage();
    // Reals are written with the current decimal separator, here ','; it is set back to '.' at the
    // end.
    SetDecimalSeparator(',');
    WmiValue strings = WmiValue::Texts({"a", "b"});
    WmiValue ints = WmiValue::Texts({"1", "2"});
    ints.Type = kCimUint32;
    WmiValue odd = WmiValue::Text("x");
    odd.Type = 13; // an object reference: not shown
    // 0.1f shows as 0,1 without the extra digits a float picks up when widened; each array element
    // is followed by "%b", and a null string is "[Empty]".
    const std::pair<WmiValue, std::string> cases[] = {
        {WmiValue::Int(kCimSint32, -5), "-5"},
        {WmiValue::UInt(kCimUint64, 18446744073709551615ull), "18446744073709551615"},
        {WmiValue::Real(kCimReal64, 2.5), "2,5"},
        {WmiValue::Real(kCimReal32, 0.1f), "0,1"},
        {WmiValue::Bool(true), "True"},
        {WmiValue::Bool(false), "False"},
        {WmiValue::DateTime("20240101120000.000000+060"), "20240101120000.000000+060"},
        {WmiValue::None(kCimString), "[Empty]"},
        {strings, "a%bb%b"},
        {ints, "1%b2%b"},
        {odd, ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(TWMICollector::ValueText(value), expected);
    SetDecimalSeparator('.');
}

TEST(WmiCollector, ConvertsByFactorAndBuildsItsQuery) {
    // Loading runs with executers switched off, and the values checked below are set through
    // StoreValue rather than read by a query.
    TBackgroundCollector::SetExecutersEnabled(false);
    TWMICollector source;
    auto ini =
        TMemIniFile::FromText("[S]\nWMIClass=Win32_LogicalDisk\nInstance=Name=\"C:\",DriveType=3\n"
                              "WMIProperty=" +
                              std::string(300, 'p') + "\nAllowConvert=1\nFactor=0.5\n");
    source.LoadFromIni(ini, "S");
    TBackgroundCollector::SetExecutersEnabled(true);
    // WMIProperty is cut to 255 characters at load.
    EXPECT_EQ(source.WMIProperty.size(), 255u);
    source.WMIProperty = "Size";
    // The Instance list of key=value pairs becomes the WHERE clause, joined by AND.
    EXPECT_EQ(source.BuildQuery(),
              "SELECT Size FROM Win32_LogicalDisk WHERE Name=\"C:\" AND DriveType=3");
    // With AllowConvert the stored number is multiplied by Factor, so 2400 · 0.5 = 1200. 0.001f
    // widens to about 0.00100000004749745, so 2400 times it shows as 2.40000011399388 with 15
    // significant digits. Text that is not a number passes through unchanged.
    const std::tuple<float, const char*, const char*> cases[] = {
        {0.5f, "2400", "1200"},
        {0.001f, "2400", "2.40000011399388"},
        {0.5f, "0", "0"},
        {0.5f, "[Invalid query]", "[Invalid query]"},
    };
    for (const auto& [factor, stored, expected] : cases) {
        source.Factor = factor;
        source.StoreValue(stored);
        EXPECT_EQ(source.GetValue(), expected) << stored;
    }
    EXPECT_EQ(source.DefaultText(), "WMI: %v");
    // Units, interval and frequency that the INI does not set show here as BYTES, 10 and MINUTE.
    EXPECT_NE(source.GetXmlDescription().find(
                  "<WMI CONVERTFROM=\"BYTES\" CONVERTTO=\"BYTES\" INTERVAL=\"10\" "
                  "FREQUENCY=\"MINUTE\"><CLASS>Win32_LogicalDisk</CLASS>\r\n"),
              std::string::npos);
}

TEST(WmiCollector, FirstValueIsThereWhenLoaded) {
    // The client is unpaused so that background work runs and the first value is there right after
    // LoadFromIni.
    SetClientPaused(false);
    {
        TWMICollector source;
        auto ini = TMemIniFile::FromText("[S]\nWMIClass=Win32_Processor\nWMIProperty=DeviceID\n");
        source.LoadFromIni(ini, "S");
        EXPECT_EQ(source.GetValue(), "CPU0");
    }
    // The collector has left scope, and every background worker must end within the 10000 wait.
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
}

// The values of this computer are readable without a login, so Username and Password change
// nothing here; another computer is not served with or without one.
TEST(WmiCollector, LoginIsNotUsedForThisComputer) {
    // Each case builds its own collector, and its first value comes from background work as in the
    // test above.
    SetClientPaused(false);
    const std::pair<const char*, const char*> cases[] = {
        {".", "CPU0"},
        {"localhost", "CPU0"},
        {"far-away", "[Invalid query]"},
    };
    for (const auto& [computer, expected] : cases) {
        TWMICollector source;
        auto ini = TMemIniFile::FromText(std::string("[S]\nComputer=") + computer +
                                         "\nUsername=admin\nPassword=secret\n"
                                         "WMIClass=Win32_Processor\nWMIProperty=DeviceID\n");
        source.LoadFromIni(ini, "S");
        EXPECT_EQ(source.GetValue(), expected) << computer;
        // The background work log names the unused username but never contains the password text.
        EXPECT_NE(source.BackgroundWork().find("Username admin not used"), std::string::npos);
        EXPECT_EQ(source.BackgroundWork().find("secret"), std::string::npos);
    }
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
}

} // namespace
} // namespace vantorel
