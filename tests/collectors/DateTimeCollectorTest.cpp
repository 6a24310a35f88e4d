/*
 * Tests the date/time source, from its static pattern formatter up to a configured source read
 * through an injected wall clock. Wall builds UTC milliseconds that FormatPattern, FormatTime and
 * IsoWeekNumber take directly. The source tests layer the TZ variable (ScopedTz), a named zone and
 * a minute offset on top, and check that each reading matches the instant it reads. The fixture
 * resets regional settings, the language and the decimal separator, so name, ordinal and number
 * outputs have fixed expectations.
 */
#include "collectors/DateTimeCollector.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

#include "ScopedTz.h"
#include <unistd.h>

#include "collectors/TimeAndTextCollectors.h"
#include "collectors/TimeZones.h"
#include "model/ClassRegistry.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/Regional.h"
#include "support/WallClock.h"

namespace vantorel {
namespace {

// Milliseconds since the epoch for a civil time with no zone. For 14:05:09.007 the time part is
// ((14*60+5)*60+9)*1000+7 = 50709007. The 1000LL widens the sum to 64 bits before the milliseconds
// are added.
int64_t Wall(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DaysFromCivil(y, mo, d) * 86400000 + ((h * 60 + mi) * 60 + s) * 1000LL + ms;
}

using vantorel::testing::ScopedTz;

// Installs a manual clock as the global wall clock while the object lives and clears it on
// destruction. A test can then read a source at exact instants and move time with Set.
class ScopedWallClock {
public:
    explicit ScopedWallClock(int64_t utcMs) : clock_(utcMs) { SetWallClock(&clock_); }
    ~ScopedWallClock() { SetWallClock(nullptr); }
    void Set(int64_t utcMs) { clock_.Set(utcMs); }

private:
    ManualWallClock clock_;
};

// Records the last format text a source hands to its output, so ApplyDefaultText can be checked.
struct FormatTextSink : TTextOutputContract {
    std::string text;
    void SetFormatText(const std::string& t) override { text = t; }
};

class DateTimeTest : public ::testing::Test {
protected:
    // English (US) regional settings and no loaded language fix the day and month names, the AM/PM
    // strings and the English ordinal suffixes that every expectation assumes.
    void SetUp() override {
        SetRegional(FormatSettings::EnglishUS());
        UnloadLanguage();
    }
    void TearDown() override { UnloadLanguage(); }
    // Holds the decimal separator at '.' so fractional outputs such as 30.5 match the literal
    // expectations.
    DecimalSeparatorGuard dot_{'.'};
};

// Wednesday, 9 December 2026, 14:05:09.007.
const int64_t kInstant = Wall(2026, 12, 9, 14, 5, 9, 7);

// The cases pin the pattern language. Letters are case-insensitive. An mm is minutes only when the
// nearest earlier code is an hour, and otherwise it is the month. Any am/pm code switches the
// hours before it to a 12-hour clock. Quoted text is copied as is, and the empty pattern behaves
// like c.
TEST_F(DateTimeTest, PatternLanguage) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"yyyy-mm-dd - hh:mm:ss", "2026-12-09 - 14:05:09"},
        {"YYYY-MM-DD HH:NN:SS", "2026-12-09 14:05:09"},
        {"d/m/yy", "9/12/26"},
        {"y yyy", "26 2026"},
        {"ddd dddd", "Wed Wednesday"},
        {"aaa aaaa", "Wed Wednesday"},
        {"ddddd", "12/9/2026"},
        {"dddddd", "Wednesday, December 9, 2026"},
        {"mmm mmmm mmmmm", "Dec December December"},
        {"h:m", "14:5"},
        {"hh 'x' mm", "14 x 05"}, // minutes: the nearest code before is hh
        {"h a m", "14 a 5"},      // a lone "a" is no code
        {"hh:mm mm", "14:05 12"}, // the second mm follows a minute code, so it is the month
        {"hh mmmm yyyy", "14 December 2026"}, // month names stay month names after an hour
        {"hh mmm", "14 Dec"},
        {"h mmmmm m", "14 December 12"}, // the month name is the nearest code before m
        {"hh mmm mm", "14 Dec 12"},
        {"hh:m mmmm", "14:5 December"},
        {"nnn sss", "05 09"},
        {"z zz zzz zzzz", "7 07 007 007"},
        {"h:nn ampm", "2:05 PM"},
        {"hh:nn am/pm", "02:05 pm"},
        {"h AM/PM", "2 PM"},
        {"h Am/Pm", "2 Pm"},
        {"h a/p", "2 p"},
        {"h A/P", "2 P"},
        {"hh 'ampm'", "14 ampm"}, // quoted: no 12-hour clock
        {"h ampm h", "2 PM 14"},  // only an am/pm code after it, before the next h, counts
        {"h 'it''s' ampm", "2 its PM"},
        {"t", "2:05 PM"},
        {"tt", "2:05:09 PM"},
        {"c", "12/9/2026 2:05:09 PM"},
        {"", "12/9/2026 2:05:09 PM"},
        {"'yyyy' \"mm\" 'open", "yyyy mm open"},
        {"g e", "A.D. 2026"},
        {"x%q#", "x%q#"},
        {"ä/ö", "ä/ö"},
    };
    // Each pattern is formatted against the fixture's Regional() settings at the same instant, a
    // Wednesday at 14:05:09.007.
    for (const auto& c : cases)
        EXPECT_EQ(TDateTimeCollector::FormatPattern(c.pattern, kInstant, Regional()), c.expected)
            << "pattern " << c.pattern;
}

// The 12-hour clock maps hour 0 to 12 AM and hour 12 to 12 PM. The c code and the empty pattern
// drop the time part only when hours, minutes, seconds and milliseconds are all zero: one second
// past midnight already shows it.
TEST_F(DateTimeTest, PatternLanguageAroundMidnightAndNoon) {
    struct Case {
        int64_t at;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {Wall(2026, 1, 2, 0, 30), "h:nn ampm", "12:30 AM"},
        {Wall(2026, 1, 2, 12, 30), "h:nn ampm", "12:30 PM"},
        {Wall(2026, 1, 2, 23, 59), "hh a/p", "11 p"},
        {Wall(2026, 1, 2), "c", "1/2/2026"}, // only the date at exactly midnight
        {Wall(2026, 1, 2, 0, 0, 1), "c", "1/2/2026 12:00:01 AM"},
        {Wall(2026, 1, 2), "", "1/2/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDateTimeCollector::FormatPattern(c.pattern, c.at, Regional()), c.expected)
            << "pattern " << c.pattern;
}

TEST_F(DateTimeTest, PatternLanguageUsesRegionalSettings) {
    FormatSettings fs = FormatSettings::EnglishUS();
    fs.DateSeparator = '.';
    fs.TimeSeparator = '-';
    fs.ShortMonthNames[11] = "Dez";
    fs.LongDayNames[3] = "Mittwoch";
    fs.TimeAMString = "vorm.";
    fs.TimePMString = "nachm.";
    // A '/' in the pattern prints the regional DateSeparator and a ':' prints the TimeSeparator,
    // so dd/mm gives 09.12 and hh:nn gives 14-05. Names and AM/PM strings also come from fs.
    EXPECT_EQ(TDateTimeCollector::FormatPattern("dd/mm hh:nn mmm dddd h ampm", kInstant, fs),
              "09.12 14-05 Dez Mittwoch 2 nachm.");
    // Locale formats expand one level: a short date format that names the short date format
    // again adds nothing for it.
    fs.ShortDateFormat = "ddddd/yy";
    fs.LongTimeFormat = "hh:nn";
    // c expands to ShortDateFormat plus LongTimeFormat. The inner ddddd contributes nothing, "/yy"
    // gives ".26", and "hh:nn" gives "14-05", joined by a space.
    EXPECT_EQ(TDateTimeCollector::FormatPattern("c", kInstant, fs), ".26 14-05");
}

// FormatTime keeps at most 256 characters of output. A 300-character literal pattern therefore
// yields exactly 256 x's.
TEST_F(DateTimeTest, PatternOutputIsCutAt256Characters) {
    std::string pattern(300, 'x');
    EXPECT_EQ(TDateTimeCollector::FormatTime(pattern, kInstant), std::string(256, 'x'));
    std::string wide;
    // é takes two bytes in UTF-8, so 256 kept characters come to 512 bytes.
    for (int i = 0; i < 300; ++i) wide += "é";
    EXPECT_EQ(TDateTimeCollector::FormatTime(wide, kInstant).size(), 512u); // characters, not bytes
}

// Percent codes print numbers, not padded digits. At 14:30:30, %hh is 14 + 30.5/60 =
// 14.5083333333333 and %h is the 12-hour figure 2.508…. %m counts minutes with the seconds as a
// fraction, and %s counts seconds with the milliseconds. %hr/%hrr give whole 12-hour hours, with
// hour 0 shown as 12 while %h shows 0.5. Results use 15 significant digits, so 1 ms past midnight
// gives 1/3600000 = 2.77777777777778E-7.
TEST_F(DateTimeTest, PercentCodes) {
    struct Case {
        int64_t at;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {Wall(2026, 5, 4, 14, 30, 30), "%hh", "14.5083333333333"},
        {Wall(2026, 5, 4, 14, 30, 30), "%HH", "14.5083333333333"},
        {Wall(2026, 5, 4, 14, 30, 30), "%h", "2.50833333333333"},
        {Wall(2026, 5, 4, 14, 30, 30), "%m", "30.5"},
        {Wall(2026, 5, 4, 14, 30, 30, 250), "%s", "30.25"},
        {Wall(2026, 5, 4, 0, 30), "%hr|%hrr|%h", "12|12|0.5"},
        {Wall(2026, 5, 4, 9, 15), "%hr|%hrr", "9|09"},
        {Wall(2026, 5, 4, 13, 15), "%HR|%HRR", "1|01"},
        {Wall(2026, 5, 4, 12, 0), "%hr|%h", "12|0"},
        // The numbers pass through the pattern language untouched, "E" of an exponent too.
        {Wall(2026, 5, 4, 0, 0, 0, 1), "%hh", "2.77777777777778E-7"},
        {Wall(2026, 5, 4, 0, 0, 0, 1), "'%hh'", "2.77777777777778E-7"},
        {Wall(2026, 5, 4, 14, 30, 30), "hh:nn (%hh)", "14:30 (14.5083333333333)"},
        {Wall(2026, 12, 9), "W%w", "W50"},
        {Wall(2026, 12, 9), "%o mmmm", "9th December"},
        {Wall(2026, 12, 9), "%O", "9th"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDateTimeCollector::FormatTime(c.format, c.at), c.expected) << c.format;
}

// Percent numbers use the active decimal separator, so 30.5 minutes prints as 30,5 under a comma.
TEST_F(DateTimeTest, PercentNumbersUseTheDecimalSeparator) {
    DecimalSeparatorGuard comma(',');
    EXPECT_EQ(TDateTimeCollector::FormatTime("%m", Wall(2026, 5, 4, 14, 30, 30)), "30,5");
}

// 11, 12 and 13 take "th" even though they end in 1, 2 and 3; 21, 22, 23 and 31 go back to
// st/nd/rd.
TEST_F(DateTimeTest, OrdinalDays) {
    const std::pair<int, const char*> cases[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"},
        {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {30, "30th"}, {31, "31st"},
    };
    for (const auto& [day, expected] : cases)
        EXPECT_EQ(TDateTimeCollector::FormatTime("%o", Wall(2026, 1, day)), expected);
}

// A loaded language file overrides the ordinal suffixes key by key. Only day 1 and the "rest"
// suffix are given here, so day 2 falls back to the English "nd".
TEST_F(DateTimeTest, OrdinalSuffixesComeFromTheLanguageFile) {
    char dir[] = "/tmp/vantorel-lang-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/French.lng";
    std::ofstream(path) << "[Misc]\nfirstDateOrdinal=er\nRestDateOrdinal=e\n";
    ASSERT_TRUE(LoadLanguageFile(path));
    EXPECT_EQ(TDateTimeCollector::FormatTime("%o", Wall(2026, 1, 1)), "1er");
    EXPECT_EQ(TDateTimeCollector::FormatTime("%o", Wall(2026, 1, 2)), "2nd"); // key missing
    EXPECT_EQ(TDateTimeCollector::FormatTime("%o", Wall(2026, 1, 5)), "5e");
    // Unloads the language before deleting its file and folder, so later tests see the English
    // defaults again.
    UnloadLanguage();
    unlink(path.c_str());
    rmdir(dir);
}

// The cases sit on year edges, where the ISO week can belong to the neighbouring year, giving week
// 1 in late December or week 52/53 in early January.
TEST_F(DateTimeTest, IsoWeekNumbers) {
    struct Case {
        int y, m, d, week;
    };
    const Case cases[] = {
        {2026, 12, 9, 50}, {2024, 12, 31, 1}, // a Tuesday 31 December is in week 1
        {2021, 1, 1, 53},                     // a Friday 1 January: last week of 2020
        {2022, 1, 1, 52},  {2026, 1, 1, 1},   {2020, 12, 31, 53}, {2025, 12, 29, 1},
        {2027, 1, 1, 53},  {2016, 1, 3, 53},  {2019, 12, 30, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDateTimeCollector::IsoWeekNumber(c.y, c.m, c.d), c.week)
            << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(DateTimeTest, IsoWeekAgreesWithTheThursdayRule) {
    // ISO weeks belong to the year of their Thursday; week 1 holds the year's first Thursday.
    for (int64_t days = DaysFromCivil(1995, 1, 1); days < DaysFromCivil(2045, 1, 1); ++days) {
        // isoWeekday is the offset from the Monday that starts the ISO week: for a Friday it is 4,
        // and Friday − 4 + 3 is that week's Thursday.
        int isoWeekday = (WeekdayFromDays(days) + 6) % 7; // Monday = 0
        int64_t thursday = days - isoWeekday + 3;
        int64_t y;
        int m, d;
        CivilFromDays(thursday, y, m, d);
        // The Thursday's year owns the week, and the week number counts whole weeks since that
        // year's first of January.
        int expected = int((thursday - DaysFromCivil(y, 1, 1)) / 7) + 1;
        CivilFromDays(days, y, m, d);
        ASSERT_EQ(TDateTimeCollector::IsoWeekNumber(y, m, d), expected)
            << y << "-" << m << "-" << d;
    }
}

// A fresh source uses the default pattern. An offset of −90 minutes moves 00:30 back to 23:00 of
// the previous day, and the ordinal and ISO week are taken from that shifted day too.
TEST_F(DateTimeTest, LocalTimeWithOffsetCrossesMidnight) {
    ScopedTz tz("UTC");
    ScopedWallClock clock(Wall(2026, 3, 1, 0, 30));
    TDateTimeCollector source;
    EXPECT_EQ(source.GetValue(), "2026-03-01 - 00:30:00");
    source.SetTimeOffset(-90);
    source.SetConfig("yyyy-mm-dd hh:nn %o %w");
    EXPECT_EQ(source.GetValue(), "2026-02-28 23:00 28th 9");
}

// Formats that show a second at most are written once a second: every reading still gives
// what the format gives at that instant, through changes of format, shift and second.
TEST_F(DateTimeTest, EveryReadingShowsItsInstant) {
    ScopedTz tz("UTC");
    const int64_t start = Wall(2026, 12, 31, 23, 59, 58);
    ScopedWallClock clock(start);
    TDateTimeCollector source;
    struct Step {
        int64_t ms;  // after start
        const char* format;  // nullptr: as before
        // Steps that omit it reset the shift to 0, so only the step at 1700 ms reads with a shift.
        int shift = 0;       // minutes
    } steps[] = {{0, "hh:nn:ss"}, {400, nullptr},   {999, nullptr},      {1000, nullptr},
                 {1001, "ss.zzz"}, {1500, nullptr},  {1501, "%s"},        {1502, nullptr},
                 {1600, "yyyy hh:nn:ss"}, {1700, nullptr, 60}, {1800, nullptr, 0},
                 {2000, nullptr}, {2999, "%o"}, {3000, nullptr}};
    std::string format;
    for (const Step& step : steps) {
        clock.Set(start + step.ms);
        // The assignment keeps `format` equal to the last configured pattern for steps that pass
        // nullptr.
        if (step.format) source.SetConfig(format = step.format);
        source.SetTimeOffset(step.shift);
        // The expected text is FormatTime at the same instant plus the shift in milliseconds.
        // Under TZ=UTC, each reading must match a direct formatting, even across the change of
        // second and year.
        EXPECT_EQ(source.GetValue(),
                  TDateTimeCollector::FormatTime(format, start + step.ms + step.shift * 60000))
            << format << " at +" << step.ms << " ms";
    }
}

// The same source is read under several TZ values, so the local zone is looked up when the value
// is read. For "<+0545>-5:45", 12:00 UTC plus 5:45 gives 17:45. EST5EDT in July is four hours
// behind.
TEST_F(DateTimeTest, LocalZoneFollowsTz) {
    ScopedWallClock clock(Wall(2026, 7, 1, 12, 0));
    TDateTimeCollector source;
    source.SetConfig("hh:nn");
    struct Case {
        const char* tz;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC", "12:00"},
        {"America/New_York", "08:00"},
        {":Europe/Berlin", "14:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "08:00"},
        {"<+0545>-5:45", "17:45"},
        {"", "12:00"},
        {"No/Such_Zone", "12:00"}, // unreadable: UTC, as the C library does
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.tz);
        EXPECT_EQ(source.GetValue(), c.expected) << "TZ=" << c.tz;
    }
}

// The daylight-saving changes of 2026 (and of 2040, beyond the zone files' transition tables)
// in both directions, one second before and at the change.
TEST_F(DateTimeTest, ZonesAcrossDaylightSavingChanges) {
    // Zones are given by display name or by zone id. The TZ value is set to a zone that matches
    // none of them, so a wrong fallback to local time would show.
    ScopedTz tz("Asia/Tokyo"); // the local zone must not matter
    struct Case {
        const char* zone;
        int64_t utc;
        const char* expected;
    };
    const char* berlin = "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna";
    const char* newYork = "(GMT-05:00) Eastern Time (US & Canada)";
    const Case cases[] = {
        {berlin, Wall(2026, 3, 29, 0, 59, 59), "2026-03-29 01:59:59"},
        {berlin, Wall(2026, 3, 29, 1, 0, 0), "2026-03-29 03:00:00"},
        {berlin, Wall(2026, 10, 25, 0, 59, 59), "2026-10-25 02:59:59"},
        {berlin, Wall(2026, 10, 25, 1, 0, 0), "2026-10-25 02:00:00"},
        {berlin, Wall(2040, 3, 25, 1, 0, 0), "2040-03-25 03:00:00"},
        {berlin, Wall(2040, 10, 28, 1, 0, 0), "2040-10-28 02:00:00"},
        {newYork, Wall(2026, 3, 8, 6, 59, 59), "2026-03-08 01:59:59"},
        {newYork, Wall(2026, 3, 8, 7, 0, 0), "2026-03-08 03:00:00"},
        {newYork, Wall(2026, 11, 1, 5, 59, 59), "2026-11-01 01:59:59"},
        {newYork, Wall(2026, 11, 1, 6, 0, 0), "2026-11-01 01:00:00"},
        {newYork, Wall(2040, 3, 11, 7, 0, 0), "2040-03-11 03:00:00"},
        {newYork, Wall(2040, 11, 4, 6, 0, 0), "2040-11-04 01:00:00"},
        // Midnight in the zone, not in UTC.
        {newYork, Wall(2026, 12, 10, 4, 59, 59), "2026-12-09 23:59:59"},
        {newYork, Wall(2026, 12, 10, 5, 0, 0), "2026-12-10 00:00:00"},
        {"Australia/Sydney", Wall(2040, 1, 15), "2040-01-15 11:00:00"},
        {"Australia/Sydney", Wall(2040, 7, 15), "2040-07-15 10:00:00"},
        {"Asia/Kathmandu", Wall(2026, 1, 1), "2026-01-01 05:45:00"},
    };
    // The clock starts at 0 and each case sets it after choosing the zone, so every reading
    // happens at the case's instant.
    ScopedWallClock clock(0);
    for (const auto& c : cases) {
        // A new source for each case, so nothing from one zone's reading can carry into the next.
        TDateTimeCollector source;
        source.SetConfig("yyyy-mm-dd hh:nn:ss");
        source.SetTimeZone(c.zone);
        clock.Set(c.utc);
        EXPECT_EQ(source.GetValue(), c.expected) << c.zone;
    }
}

// 05:00 UTC in December is exactly 00:00 in New York, so the empty pattern drops the time. One
// second later it shows it again.
TEST_F(DateTimeTest, ZoneMidnightShowsOnlyTheDateForAnEmptyConfig) {
    ScopedTz tz("UTC");
    ScopedWallClock clock(Wall(2026, 12, 10, 5, 0, 0));
    TDateTimeCollector source;
    source.SetConfig("");
    source.SetTimeZone("(UTC-05:00) Eastern Time (US & Canada)");
    EXPECT_EQ(source.GetValue(), "12/10/2026");
    clock.Set(Wall(2026, 12, 10, 5, 0, 1));
    EXPECT_EQ(source.GetValue(), "12/10/2026 12:00:01 AM");
}

// Berlin in July is UTC+2, and the 30-minute offset is added on top: 12:00 → 14:00 → 14:30.
TEST_F(DateTimeTest, ZoneAndOffsetAddUp) {
    ScopedTz tz("UTC");
    ScopedWallClock clock(Wall(2026, 7, 1, 12, 0));
    TDateTimeCollector source;
    source.SetConfig("hh:nn");
    source.SetTimeZone("Europe/Berlin");
    source.SetTimeOffset(30);
    EXPECT_EQ(source.GetValue(), "14:30");
}

// A zone name that is not recognised gives plain local time, 12:00 UTC → 08:00 in New York. The
// 30-minute offset is not applied either.
TEST_F(DateTimeTest, UnknownZoneShowsLocalTimeWithoutTheOffset) {
    ScopedTz tz("America/New_York");
    ScopedWallClock clock(Wall(2026, 7, 1, 12, 0));
    TDateTimeCollector source;
    source.SetConfig("hh:nn");
    source.SetTimeOffset(30);
    source.SetTimeZone("(UTC+01:00) Atlantis");
    EXPECT_EQ(source.GetValue(), "08:00");
}

// Section 0 checks the defaults. Section 2 shows that a non-numeric TimeOffset leaves the loaded
// −90 in place. The description is read at 12:00 UTC: Berlin's 14:00 minus 90 minutes gives 12:30.
TEST_F(DateTimeTest, LoadSaveCloneAndDescription) {
    auto ini = TMemIniFile::FromText("[Source 0]\nType=TDateTimeCollector\n"
                                     "[Source 1]\nType=TDateTimeCollector\nConfig=hh:nn\n"
                                     "TimeOffset=-90\nTimeZone=Europe/Berlin\n"
                                     "[Source 2]\nTimeOffset=lots\n");
    TDateTimeCollector defaults;
    defaults.LoadFromIni(ini, "Source 0");
    EXPECT_EQ(defaults.Config(), "yyyy-mm-dd - hh:mm:ss");
    EXPECT_EQ(defaults.TimeOffset(), 0);
    EXPECT_EQ(defaults.TimeZone(), "");

    TDateTimeCollector source;
    source.LoadFromIni(ini, "Source 1");
    EXPECT_EQ(source.Config(), "hh:nn");
    EXPECT_EQ(source.TimeOffset(), -90);
    EXPECT_EQ(source.TimeZone(), "Europe/Berlin");

    source.LoadFromIni(ini, "Source 2"); // an unreadable value keeps the current one
    EXPECT_EQ(source.TimeOffset(), -90);

    TMemIniFile out;
    source.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), "[S]\nType=TDateTimeCollector\nConfig=hh:nn\nTimeOffset=-90\n"
                             "TimeZone=Europe/Berlin\n");

    auto clone = source.Clone();
    auto* copy = dynamic_cast<TDateTimeCollector*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Config(), "hh:nn");
    EXPECT_EQ(copy->TimeOffset(), -90);
    EXPECT_EQ(copy->TimeZone(), "Europe/Berlin");
    // Changing the clone's config leaves the original untouched.
    copy->SetConfig("x");
    EXPECT_EQ(source.Config(), "hh:nn");

    ScopedWallClock clock(Wall(2026, 7, 1, 12, 0));
    EXPECT_EQ(source.GetXmlDescription(), "<SOURCE>\r\n<FORMATTEXT>\r\n12:30</FORMATTEXT>\r\n"
                                          "<DATETIME ADJUSTMENT=\"-90\">hh:nn</DATETIME>");
    FormatTextSink sink;
    source.ApplyDefaultText(sink);
    EXPECT_EQ(sink.text, "Date/Time: %v");
}

// Lookup ignores case: the lowercase name still creates the class registered as
// TDateTimeCollector.
TEST_F(DateTimeTest, RegisteredByName) {
    ClassRegistry registry;
    RegisterTimeAndTextCollectors(registry);
    auto source = registry.CreateSource("tdatetimecollector");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->ClassName(), "TDateTimeCollector");
    EXPECT_FALSE(source->IsNullSource());
}

} // namespace
} // namespace vantorel
