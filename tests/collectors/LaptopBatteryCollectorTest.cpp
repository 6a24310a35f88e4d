/*
 * Tests the laptop-battery source: the static FormatStatus that expands % codes from a
 * power-status record, and the source that builds that record from power_supply entries under a
 * root folder. Fake trees cover no battery, single and combined batteries, and damaged or
 * unreadable entries. Loading, saving, cloning and description are checked too.
 */
#include "collectors/LaptopBatteryCollector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "FakeSystemTree.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

// Builds a power-status record. The full lifetime defaults to 0xFFFFFFFF, the same value the cases
// call kNone for an unknown time.
ProcFs::PowerStatus Status(uint8_t ac, uint8_t flag, uint8_t percent, uint32_t left,
                           uint32_t full = 0xFFFFFFFF) {
    ProcFs::PowerStatus s;
    s.ACLineStatus = ac;
    s.BatteryFlag = flag;
    s.BatteryLifePercent = percent;
    s.BatteryLifeTime = left;
    s.BatteryFullLifeTime = full;
    return s;
}

TEST(BatteryFormatTest, Codes) {
    constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Case {
        const char* Format;
        ProcFs::PowerStatus Status;
        const char* Value;
    };
    // With 4985 s left, %rh is 4985/3600 = 1, %rm is (4985 mod 3600)/60 = 23 and %rs is 5; the h,
    // m and s after each code are literal. %% is not collapsed. Battery flags 1, 2 and 4 give
    // High, Low and Critical, and 128 gives no battery. A percent of 255 gives the error text.
    // %rt* are whole totals (5000 s → 83 minutes) and %rc* are the clock parts (1 h 23 m 20 s). An
    // unknown time shows as 0.
    const Case cases[] = {
        {"%p (%rhh %rmm %rss)", Status(0, 1, 85, 4985), "85 (1h 23m 5s)"},
        {"%P%%", Status(0, 1, 100, kNone), "100%%"},
        {"%p", Status(1, 128, 255, kNone), "[Error reading BatteryStatus]"},
        {"%st", Status(0, 1, 90, kNone), "High"},
        {"%st", Status(0, 2, 20, kNone), "Low"},
        {"%ST", Status(0, 4, 3, kNone), "Critical"},
        {"%st", Status(1, 128, 255, kNone), "No System Battery"},
        {"%st", Status(1, 255, 255, kNone), "Unknown"},
        // Between low and high, and charging combined with a level, are no status.
        {"%st", Status(0, 0, 50, kNone), "[Error]"},
        {"%st", Status(1, 9, 90, kNone), "[Error]"},
        {"%ac/%ac", Status(0, 1, 90, kNone), "Battery/Battery"},
        {"%ac", Status(1, 1, 90, kNone), "AC Power"},
        {"%ac", Status(255, 1, 90, kNone), "Unknown"},
        {"%rth %rtm %rts|%rch %rcm %rcs", Status(0, 1, 90, 5000), "1 83 5000|1 23 20"},
        {"%rm:%rs", Status(0, 1, 90, 5000), "83:20"},
        {"%rh %rm %rs %rth %rcs", Status(1, 1, 90, kNone), "0 0 0 0 0"},
        {"%th:%tm:%ts %tth %ttm %tts %tch %tcm %tcs", Status(0, 1, 90, 10, 7265),
         "2:1:5 2 121 7265 2 1 5"},
        {"%ts", Status(0, 1, 90, 10, kNone), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLaptopBatteryCollector::FormatStatus(c.Format, c.Status), c.Value) << c.Format;
}

class BatteryTreeTest : public ::testing::Test {
protected:
    // Writes each named file with a trailing newline into one power_supply entry.
    void Supply(const std::string& name,
                std::initializer_list<std::pair<const char*, const char*>> files) {
        for (const auto& [file, text] : files)
            tree_.Write("/sys/class/power_supply/" + name + "/" + file, std::string(text) + "\n");
    }
    // A fresh source reads the tree on each call. The format shows percent, status, AC line, time
    // left and full time together.
    std::string Value() {
        TLaptopBatteryCollector source;
        source.SetRoot(tree_.Root());
        source.SetFormatText("%p|%st|%ac|%rh:%rm:%rs|%th:%tm");
        return source.GetValue();
    }
    FakeSystemTree tree_;
};

TEST_F(BatteryTreeTest, NoBattery) {
    // With no power_supply folder at all, the AC line still reads AC Power.
    EXPECT_EQ(Value(), "[Error reading BatteryStatus]|No System Battery|AC Power|0:0:0|0:0");
    tree_.MakeDir("/sys/class/power_supply");
    EXPECT_EQ(Value(), "[Error reading BatteryStatus]|No System Battery|AC Power|0:0:0|0:0");
    // A mouse's battery and an empty battery slot are not the system's battery.
    Supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}});
    Supply("BAT1", {{"type", "Battery"}, {"present", "0"}});
    Supply("AC", {{"type", "Mains"}, {"online", "0"}});
    // A mains entry with online 0 is enough to switch the AC line to Battery.
    EXPECT_EQ(Value(), "[Error reading BatteryStatus]|No System Battery|Battery|0:0:0|0:0");
}

TEST_F(BatteryTreeTest, Batteries) {
    struct Case {
        const char* Name;
        std::vector<std::pair<const char*, const char*>> Files;
        const char* Ac; // online of a mains supply, nullptr for none
        const char* Value;
    };
    // Energy in µWh divided by power in µW gives hours: 40/10 → 4:0:0 left and 50/10 → 5:0 full.
    // With charge values, 1/5 gives 20 %, 1/2 h → 0:30 and 5/2 h → 2:30. time_to_empty_now is in
    // seconds, so 600 gives 10 minutes.
    const Case cases[] = {
        {"discharging",
         {{"status", "Discharging"},
          {"capacity", "80"},
          {"energy_now", "40000000"},
          {"energy_full", "50000000"},
          {"power_now", "10000000"}},
         "0",
         "80|High|Battery|4:0:0|5:0"},
        {"charging",
         {{"status", "Charging"}, {"capacity", "50"}, {"energy_now", "1"}, {"power_now", "1"}},
         "1",
         "50|[Error]|AC Power|0:0:0|0:0"},
        {"full", {{"status", "Full"}, {"capacity", "100"}}, nullptr, "100|High|AC Power|0:0:0|0:0"},
        {"low, from charge",
         {{"status", "Discharging"},
          {"charge_now", "1000000"},
          {"charge_full", "5000000"},
          {"current_now", "2000000"}},
         nullptr,
         "20|Low|Battery|0:30:0|2:30"},
        {"critical",
         {{"status", "Discharging"}, {"capacity", "3"}, {"time_to_empty_now", "600"}},
         "0",
         "3|Critical|Battery|0:10:0|0:0"},
        {"level only",
         {{"status", "Unknown"}, {"capacity_level", "Full"}},
         nullptr,
         "[Error reading BatteryStatus]|High|Unknown|0:0:0|0:0"},
        {"damaged",
         {{"status", "\x01\x02"}, {"capacity", "lots"}, {"energy_now", "-5"}},
         nullptr,
         "[Error reading BatteryStatus]|Unknown|Unknown|0:0:0|0:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the previous case's entries, then marks BAT0 as a battery before writing the
        // case's files.
        tree_.Remove("/sys/class/power_supply");
        tree_.Write("/sys/class/power_supply/BAT0/type", "Battery\n");
        for (const auto& [file, text] : c.Files)
            tree_.Write("/sys/class/power_supply/BAT0/" + std::string(file),
                        std::string(text) + "\n");
        // Cases without an AC entry show which line state the source infers from the battery
        // status alone.
        if (c.Ac) Supply("AC", {{"type", "Mains"}, {"online", c.Ac}});
        EXPECT_EQ(Value(), c.Value);
    }
}

TEST_F(BatteryTreeTest, TwoBatteriesCountTogether) {
    Supply("BAT0", {{"type", "Battery"},
                    {"status", "Discharging"},
                    {"capacity", "100"},
                    {"energy_now", "40000000"},
                    {"energy_full", "40000000"},
                    {"power_now", "6000000"}});
    Supply("BAT1", {{"type", "Battery"},
                    {"status", "Unknown"},
                    {"capacity", "75"},
                    {"energy_now", "30000000"},
                    {"energy_full", "40000000"},
                    {"power_now", "0"}});
    // 70 of 80 Wh at 6 W.
    EXPECT_EQ(Value(), "88|High|Battery|11:40:0|13:20");
}

// A file in place of the power_supply folder makes the whole value the error text, without the
// rest of the format.
TEST_F(BatteryTreeTest, UnreadablePowerStatus) {
    tree_.Write("/sys/class/power_supply", "not a folder");
    EXPECT_EQ(Value(), "[Error reading BatteryStatus]");
}

TEST(LaptopBatteryCollectorTest, DefaultsSaveAndDescribe) {
    FakeSystemTree tree;
    TLaptopBatteryCollector source;
    source.SetRoot(tree.Root());
    EXPECT_EQ(source.Format(), "%p (%rhh %rmm %rss)");
    auto ini = TMemIniFile::FromText("[S]\nType=TLaptopBatteryCollector\n");
    source.LoadFromIni(ini, "S");
    EXPECT_EQ(source.Format(), "%p (%rhh %rmm %rss)");
    // What a legacy battery-status meter does after loading: only the status is shown.
    auto legacy = TMemIniFile::FromText("[S]\nConfig=%p %ac\n");
    // A Config key from the ini is loaded first, and the later SetFormatText replaces it. What is
    // saved and described afterwards is that format text.
    source.LoadFromIni(legacy, "S");
    source.SetFormatText("%st");
    EXPECT_EQ(source.GetValue(), "No System Battery");
    TMemIniFile saved;
    source.Clone()->SaveToIni(saved, "S");
    EXPECT_EQ(saved.GetText(), "[S]\nType=TLaptopBatteryCollector\nConfig=%st\n");
    EXPECT_EQ(source.GetXmlDescription(), "<SOURCE>\r\n<FORMATTEXT>\r\nNo System Battery"
                                          "</FORMATTEXT>\r\n<LAPTOP_STATUS>%st</LAPTOP_STATUS>");
    fake::FakeTextOutput out;
    source.ApplyDefaultText(out);
    EXPECT_EQ(out.Text, "Laptop Battery: %v");
}

// On the real machine the status must be one of the known texts, and the percentage must be the
// error text or a whole number from 0 to 100.
TEST(LaptopBatteryCollectorLiveTest, ReadsThisMachine) {
    TLaptopBatteryCollector source;
    source.SetFormatText("%st");
    const std::string texts[] = {"High",    "Low",    "Critical", "No System Battery",
                                 "Unknown", "[Error]"};
    EXPECT_NE(std::find(std::begin(texts), std::end(texts), source.GetValue()), std::end(texts))
        << source.GetValue();
    source.SetFormatText("%p");
    std::string p = source.GetValue();
    EXPECT_TRUE(p == "[Error reading BatteryStatus]" || (std::stoi(p) >= 0 && std::stoi(p) <= 100))
        << p;
}

} // namespace
