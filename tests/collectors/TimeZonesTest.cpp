/*
 * Tests the time-zone support. TTimeZoneList is one process-wide list built from WindowsZoneRows
 * that maps display names in UTC or GMT form, or IANA names, to shared ZoneRules. ZoneRules come
 * from TZif files, POSIX TZ strings or the TZ environment, and OffsetAt gives seconds east of UTC
 * for a UTC instant. The offsets are checked against localtime_r on the same zone files, at exact
 * change seconds, and on damaged input that must be rejected or stay within a day. Tests that
 * depend on TZ set it inside a ScopedTz block, and the civil-date helpers are round-tripped over
 * many centuries.
 */
#include "collectors/TimeZones.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "ScopedTz.h"
#include <random>
#include <set>

#include "collectors/WindowsZones.h"
#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {
namespace {

// Seconds since the epoch for a UTC civil time, from the day count; for example, a day number of 1
// at 02:30 gives 86400 + 150 * 60 = 95400.
int64_t Utc(int64_t y, int mo, int d, int h = 0, int mi = 0) {
    return DaysFromCivil(y, mo, d) * 86400 + (h * 60 + mi) * 60;
}

using vantorel::testing::ScopedTz;

// A read failure is recorded against the calling test, and an empty string is returned, which
// FromTzif is expected to reject.
std::string ZoneFile(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes("/usr/share/zoneinfo/" + name, bytes)) << name;
    return bytes;
}

// The list is sorted by Std under CompareText, with strictly increasing names and no repeated
// display name, and it has one entry per row of WindowsZoneRows.
TEST(TimeZoneList, IsOneProcessWideListInRegistryOrder) {
    TTimeZoneList& list = TTimeZoneList::Instance();
    EXPECT_EQ(&list, &TTimeZoneList::Instance());
    ASSERT_EQ(list.Zones().size(), WindowsZoneRows().size());
    ASSERT_GT(list.Zones().size(), 100u);
    std::set<std::string> displays;
    for (size_t i = 0; i < list.Zones().size(); ++i) {
        const TTimeZone& zone = list.Zones()[i];
        EXPECT_TRUE(displays.insert(zone.Display).second) << zone.Display;
        if (i > 0) {
            EXPECT_LT(CompareText(list.Zones()[i - 1].Std, zone.Std), 0);
        }
    }
}

// A zone counts as present if either its current IANA name or, when one is given, its older name
// loads from the system database.
TEST(TimeZoneList, EveryZoneIsInTheSystemDatabase) {
    for (const auto& zone : TTimeZoneList::Instance().Zones())
        EXPECT_TRUE(ZoneRules::LoadIana(zone.Iana) ||
                    (!zone.OldIana.empty() && ZoneRules::LoadIana(zone.OldIana)))
            << zone.Display << " -> " << zone.Iana;
}

// TZDIR pointing nowhere makes the database load fail, so the offset is taken from "(UTC+09:30)":
// 9 * 3600 + 1800 = 34200 seconds. TZDIR is unset before the assertions so a failure cannot leave
// it set for later tests.
TEST(TimeZoneList, WithoutTheDatabaseTheDisplayOffsetStands) {
    // Darwin is used by no other test, so its rules are first loaded here.
    setenv("TZDIR", "/nonexistent", 1);
    auto darwin = TTimeZoneList::Instance().Resolve("(UTC+09:30) Darwin");
    unsetenv("TZDIR");
    ASSERT_NE(darwin, nullptr);
    EXPECT_EQ(darwin->OffsetAt(Utc(2026, 1, 1)), 9 * 3600 + 1800);
}

// FindDisplay accepts the UTC or GMT form of a current name and older names that share the offset
// and at least one city.
TEST(TimeZoneList, DisplayNamesOfBothFormsFindTheirZone) {
    struct Case {
        const char* name;
        const char* iana;
    };
    const Case cases[] = {
        {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "Europe/Berlin"},
        {"(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "Europe/Berlin"},
        {"(UTC-05:00) Eastern Time (US & Canada)", "America/New_York"},
        {"(GMT-05:00) Eastern Time (US & Canada)", "America/New_York"},
        {"(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", "Asia/Kolkata"},
        {"(GMT+05:45) Kathmandu", "Asia/Kathmandu"},
        {"(UTC+10:00) Canberra, Melbourne, Sydney", "Australia/Sydney"},
        {"(UTC) Coordinated Universal Time", "Etc/UTC"},
        {"(UTC+00:00) Dublin, Edinburgh, Lisbon, London", "Europe/London"},
        {"(UTC) Dublin, Edinburgh, Lisbon, London", "Europe/London"},
        // Older names: the same offset and a city in common.
        {"(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", "Europe/London"},
        {"(GMT-08:00) Pacific Time (US & Canada); Tijuana", "America/Los_Angeles"},
        {"(GMT+02:00) Helsinki, Kiev, Riga, Sofia, Tallinn, Vilnius", "Europe/Kyiv"},
        {"(GMT-03:00) Buenos Aires, Georgetown", "America/Argentina/Buenos_Aires"},
    };
    for (const auto& c : cases) {
        const TTimeZone* zone = TTimeZoneList::Instance().FindDisplay(c.name);
        ASSERT_NE(zone, nullptr) << c.name;
        EXPECT_EQ(zone->Iana, c.iana) << c.name;
    }
}

// Resolve compares names with case and accepts only names of zones in the list, so relative or
// absolute paths and database files such as zone.tab never reach the file system as zones.
TEST(TimeZoneList, NamesThatAreNoZone) {
    const char* names[] = {
        "",
        "(GMT+01:00) Atlantis",
        "(GMT+03:00) Amsterdam, Berlin", // the right cities at the wrong offset
        "(utc+01:00) amsterdam, berlin, bern, rome, stockholm, vienna", // names match with case
        "Amsterdam, Berlin",
        "Europe/Nowhere",
        "../../../etc/passwd",
        "/usr/share/zoneinfo/Europe/Berlin",
        "Europe/../Europe/Berlin",
        "zone.tab",
    };
    for (const char* name : names)
        EXPECT_EQ(TTimeZoneList::Instance().Resolve(name), nullptr) << name;
}

// A second Resolve returns the same shared object, so the rules are loaded once and then cached.
TEST(TimeZoneList, IanaNamesAreAccepted) {
    auto berlin = TTimeZoneList::Instance().Resolve("Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(berlin->OffsetAt(Utc(2026, 7, 1)), 7200);
    EXPECT_EQ(TTimeZoneList::Instance().Resolve("Europe/Berlin"), berlin); // loaded once
    auto utc = TTimeZoneList::Instance().Resolve("UTC");
    ASSERT_NE(utc, nullptr);
    EXPECT_EQ(utc->OffsetAt(Utc(2026, 7, 1)), 0);
}

// A display offset must start with "(UTC" or "(GMT", followed by ")" or a sign with two-digit
// hours and minutes; "(GMT-03:30)" gives -(3 * 60 + 30) = -210 minutes.
TEST(TimeZoneList, DisplayOffsets) {
    const std::pair<const char*, int> cases[] = {
        {"(UTC+01:00) x", 60}, {"(GMT-03:30) x", -210}, {"(UTC) x", 0},
        {"(GMT)", 0},          {"(UTC+05:45)", 345},
    };
    for (const auto& [name, minutes] : cases) {
        int parsed = 1234;
        EXPECT_TRUE(TTimeZoneList::ParseDisplayOffset(name, parsed)) << name;
        EXPECT_EQ(parsed, minutes) << name;
    }
    int parsed;
    for (const char* bad : {"UTC+01:00", "(UTC+1:00)", "(UTC+01:00", "(XYZ+01:00)", "(UTC", ""})
        EXPECT_FALSE(TTimeZoneList::ParseDisplayOffset(bad, parsed)) << bad;
}

// The C library reading the same zone files is the reference.
TEST(ZoneRules, AgreesWithTheCLibrary) {
    // These zones include half-hour, 45-minute and unusual daylight rules, which expose errors
    // that whole-hour zones would hide.
    const char* zones[] = {"Europe/Berlin",       "America/New_York",  "Australia/Sydney",
                           "Australia/Lord_Howe", "Africa/Casablanca", "Asia/Kathmandu",
                           "America/Sao_Paulo",   "Pacific/Chatham",   "Europe/Dublin"};
    for (const char* name : zones) {
        auto rules = ZoneRules::LoadIana(name);
        ASSERT_NE(rules, nullptr) << name;
        ScopedTz tz(name);
        // Every 7 hours 13 minutes from 1900 to 2060 hits every season and time of day.
        for (int64_t t = Utc(1900, 1, 1); t < Utc(2060, 1, 1); t += 7 * 3600 + 13 * 60) {
            time_t tt = time_t(t);
            std::tm tm{};
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            // tm_gmtoff is in seconds east of UTC, the same unit and sign as OffsetAt.
            ASSERT_EQ(rules->OffsetAt(t), tm.tm_gmtoff) << name << " at " << t;
        }
    }
}

// Each pair checks the last second of the old offset and the first second of the new one, so a
// change applied one second early or late fails.
TEST(ZoneRules, ChangesAtTheExactSecond) {
    auto berlin = ZoneRules::LoadIana("Europe/Berlin");
    auto newYork = ZoneRules::LoadIana("America/New_York");
    ASSERT_TRUE(berlin && newYork);
    struct Case {
        const ZoneRules* zone;
        int64_t at;
        int offset;
    };
    const Case cases[] = {
        {berlin.get(), Utc(2026, 3, 29, 1) - 1, 3600},
        {berlin.get(), Utc(2026, 3, 29, 1), 7200},
        {berlin.get(), Utc(2026, 10, 25, 1) - 1, 7200},
        {berlin.get(), Utc(2026, 10, 25, 1), 3600},
        {newYork.get(), Utc(2026, 3, 8, 7) - 1, -18000},
        {newYork.get(), Utc(2026, 3, 8, 7), -14400},
        {newYork.get(), Utc(2026, 11, 1, 6) - 1, -14400},
        {newYork.get(), Utc(2026, 11, 1, 6), -18000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.zone->OffsetAt(c.at), c.offset) << c.at;
}

// In POSIX rules the offset is west-positive, so "CET-1" is +3600. Mm.w.d picks a weekday of a
// month, Jn counts 1 to 365 skipping 29 February, and a bare n counts from zero including it. The
// bad strings miss an end rule, use month 13 or week 6, go past 24 hours, leave an angle name
// open, use minute 60 or add trailing text.
TEST(ZoneRules, PosixRules) {
    struct Case {
        const char* rule;
        int64_t at;
        int offset;
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2050, 3, 27, 0, 59), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2050, 3, 27, 1), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2050, 10, 30, 0, 59), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2050, 10, 30, 1), 3600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2050, 1, 1), 39600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2050, 6, 1), 36000},
        {"EST5EDT", Utc(2050, 7, 1), -14400}, // no dates: the United States rule
        {"EST5EDT", Utc(2050, 1, 1), -18000},
        {"<+0545>-5:45", Utc(2050, 1, 1), 20700},
        {"<-03>3", Utc(2050, 1, 1), -10800},
        {"XXX3YYY,J60/0,J300/0", Utc(2051, 3, 1, 3), -7200}, // 1 March, Julian day 60
        {"XXX3YYY,J60/0,J300/0", Utc(2051, 2, 28, 3), -10800},
        {"XXX3YYY,59/0,300/0", Utc(2052, 2, 29, 3), -7200},   // zero-based day 59 in a leap year
        {"EST5EDT,0/0,J365/25", Utc(2050, 1, 1, 12), -14400}, // daylight time all year
        {"EST5EDT,0/0,J365/25", Utc(2050, 12, 31, 23), -14400},
    };
    for (const auto& c : cases) {
        auto rules = ZoneRules::FromPosix(c.rule);
        ASSERT_NE(rules, nullptr) << c.rule;
        EXPECT_EQ(rules->OffsetAt(c.at), c.offset) << c.rule << " at " << c.at;
    }
    for (const char* bad :
         {"", "C", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.1.0,M10.5.0",
          "CET-1CEST,M3.6.0,M10.5.0", "CET-25", "CET-1CEST,M3.5.0,M10.5.0/3x", "<AB-1", "CET-1:60"})
        EXPECT_EQ(ZoneRules::FromPosix(bad), nullptr) << bad;
}

// Local follows TZ as an IANA name, an absolute file path or a POSIX string; anything that yields
// no rules falls back to offset 0.
TEST(ZoneRules, LocalZoneFollowsTz) {
    const int64_t july = Utc(2026, 7, 1);
    {
        ScopedTz tz("Europe/Berlin");
        EXPECT_EQ(ZoneRules::Local()->OffsetAt(july), 7200);
    }
    {
        ScopedTz tz("/usr/share/zoneinfo/America/New_York");
        EXPECT_EQ(ZoneRules::Local()->OffsetAt(july), -14400);
    }
    {
        ScopedTz tz("IST-5:30");
        EXPECT_EQ(ZoneRules::Local()->OffsetAt(july), 19800);
    }
    {
        ScopedTz tz(":Not/A_Zone");
        EXPECT_EQ(ZoneRules::Local()->OffsetAt(july), 0);
    }
    {
        ScopedTz tz("/dev/zero"); // not a zone file: read no further than a zone file's size
        EXPECT_EQ(ZoneRules::Local()->OffsetAt(july), 0);
    }
}

// Bytes 20 to 43 of a TZif header are its six 32-bit counts; setting them all to 0xFF must fail
// the size check before anything is allocated.
TEST(ZoneRules, DamagedFilesAreRejected) {
    std::string good = ZoneFile("Europe/Berlin");
    ASSERT_NE(ZoneRules::FromTzif(good), nullptr);
    // Every cut short of the footer's end is damaged.
    for (size_t n = 0; n < good.size() - 1; n += n < 100 ? 1 : 37)
        EXPECT_EQ(ZoneRules::FromTzif(good.substr(0, n)), nullptr) << n;
    // Huge counts must fail on size, before anything is allocated for them.
    std::string huge = good;
    for (size_t i = 20; i < 44; ++i) huge[i] = '\xff';
    EXPECT_EQ(ZoneRules::FromTzif(huge), nullptr);
    EXPECT_EQ(ZoneRules::FromTzif("TZif2"), nullptr);
    EXPECT_EQ(ZoneRules::FromTzif(std::string(44, '\0')), nullptr);

    // Random damage never crashes; what still parses gives offsets within a day.
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        std::string bad = good;
        // Four random bytes are overwritten per round, anywhere in the file, header included.
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = char(rng());
        auto rules = ZoneRules::FromTzif(bad);
        if (rules) {
            for (int64_t t : {Utc(1800, 1, 1), Utc(2026, 7, 1), Utc(2100, 1, 1)})
                EXPECT_LE(std::abs(rules->OffsetAt(t)), 26 * 3600);
        }
    }
}

// Byte 4 holds the TZif version; setting it to zero makes the parser use the first 32-bit block
// and ignore the 64-bit block and the footer.
TEST(ZoneRules, VersionOneFilesUseTheirOwnTable) {
    // A version-1 file: the 32-bit block only, no footer.
    std::string good = ZoneFile("Europe/Berlin");
    std::string v1 = good;
    v1[4] = '\0';
    auto rules = ZoneRules::FromTzif(v1);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->OffsetAt(Utc(2026, 7, 1)), 7200);
    EXPECT_EQ(rules->OffsetAt(Utc(2026, 1, 1)), 3600);
}

// Days count from zero at the epoch, and WeekdayFromDays gives 4 for day 0 and 3 for day -1, so it
// wraps for negative days. The step of 17 days shifts the day of month on each pass, and the range
// reaches negative years.
TEST(CivilDates, RoundTrip) {
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(WeekdayFromDays(0), 4);
    EXPECT_EQ(WeekdayFromDays(-1), 3);
    for (int64_t days = DaysFromCivil(-400, 1, 1); days < DaysFromCivil(2400, 1, 1); days += 17) {
        int64_t y;
        int m, d;
        CivilFromDays(days, y, m, d);
        ASSERT_EQ(DaysFromCivil(y, m, d), days);
        ASSERT_GE(d, 1);
        ASSERT_LE(d, DaysInMonth(y, m));
    }
}

} // namespace
} // namespace vantorel
