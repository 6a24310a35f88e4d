#pragma once
// Time zones for clocks: the offset rules of IANA zones (TZif files of the system's zone
// database, POSIX TZ rules), the process's local zone, and the process-wide list of Windows
// zone display names that configs name zones by.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);
// 0 = Sunday ... 6 = Saturday.
int WeekdayFromDays(int64_t days);
bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

// The UTC offsets of one zone through time. Immutable once built, so it is shared freely
// between threads.
class ZoneRules {
public:
    // Seconds east of UTC in force at the instant `utcSeconds` (Unix time).
    int32_t OffsetAt(int64_t utcSeconds) const;

    // nullptr when the bytes are not a well-formed TZif file.
    static std::shared_ptr<const ZoneRules> FromTzif(std::string_view bytes);
    // A POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; nullptr when malformed.
    static std::shared_ptr<const ZoneRules> FromPosix(std::string_view rule);
    static std::shared_ptr<const ZoneRules> Fixed(int32_t offsetSeconds);
    // A zone of the system's database by IANA name ("Europe/Berlin"), looked up under $TZDIR or
    // /usr/share/zoneinfo; nullptr when the name is not a zone there.
    static std::shared_ptr<const ZoneRules> LoadIana(const std::string& name);
    // The process's local zone as $TZ (or /etc/localtime when TZ is unset) names it now; UTC
    // when neither can be read, as the C library does.
    static std::shared_ptr<const ZoneRules> Local();

    // A day of the year a POSIX rule names, with the local time of day of the change.
    struct DayRule {
        char Kind = 'M'; // 'J': Julian day 1-365 without 29 February; 'N': day 0-365; 'M'
        int Month = 0, Week = 0, Weekday = 0, Day = 0;
        int32_t Time = 7200;
    };
    struct PosixRule {
        int32_t StdOffset = 0; // seconds east of UTC
        int32_t DstOffset = 0;
        bool HasDst = false;
        DayRule Start, End; // into daylight time (in standard time), out of it (in daylight)
        int32_t OffsetAt(int64_t utcSeconds) const;
    };

private:
    struct Type {
        int32_t Offset;
        bool Dst;
    };
    std::vector<int64_t> transitions_;
    std::vector<uint8_t> transitionTypes_;
    std::vector<Type> types_;
    std::optional<PosixRule> footer_; // rules after the last transition, if any
};

// One zone as configs name it.
struct TTimeZone {
    std::string Display;           // "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"
    std::string Std;               // "W. Europe Standard Time"
    std::string Iana;              // "Europe/Kyiv"
    std::string OldIana;           // "Europe/Kiev": tried when the system has only the older name
    int StandardOffsetMinutes = 0; // as the display name gives it
};

// The process-wide list of zones, built once on first use and kept for the life of the process.
// Safe to use from any thread.
class TTimeZoneList {
public:
    static TTimeZoneList& Instance();

    const std::vector<TTimeZone>& Zones() const { return zones_; }

    // The zone whose display name is `name`: the "(UTC+01:00) ..." name itself, its older
    // "(GMT+01:00) ..." form, or an older GMT name with the same offset sharing a city with
    // it. The first entry wins; nullptr when none matches.
    const TTimeZone* FindDisplay(const std::string& name) const;

    // The rules for a TimeZone value: a display name (see FindDisplay) or an IANA zone name.
    // nullptr when the value names no zone.
    std::shared_ptr<const ZoneRules> Resolve(const std::string& name) const;

    // The offset, in minutes, of a name beginning "(UTC+hh:mm)", "(GMT-hh:mm)", "(UTC)" or
    // "(GMT)"; false otherwise.
    static bool ParseDisplayOffset(std::string_view name, int& minutes);

private:
    TTimeZoneList();
    std::shared_ptr<const ZoneRules> RulesFor(const TTimeZone& zone) const;

    std::vector<TTimeZone> zones_;
    std::unordered_map<std::string, size_t> byAlias_; // every accepted exact form -> zone
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const ZoneRules>> rules_;
};

} // namespace vantorel
