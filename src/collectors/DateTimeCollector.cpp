/*
 * Turns the current time into text for clock sources. GetValue reads the wall clock and adds the
 * offset of the local or a named zone plus a shift in minutes. It formats the result through
 * FormatTime, keeping the text for a whole second when the format shows nothing finer. FormatTime
 * swaps the "%" codes for digits or private markers, runs PatternWriter's pattern language with
 * the regional settings, writes the fractional numbers into the markers and expands "%o" last.
 * IsoWeekNumber serves the "%w" code.
 */
#include "collectors/DateTimeCollector.h"

#include <cstdio>

#include "collectors/TimeZones.h"
#include "support/Language.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/WallClock.h"

namespace vantorel {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr size_t kMaxValueChars = 256;

// Stand-ins for the fractional "%" numbers while the pattern language runs: a number such as
// 2.77777777777778E-7 would otherwise lose its "E" to the era code. Private-use characters
// are no pattern code and pass through unchanged, quoted or not.
const char* const kHours = "\xEE\x80\x80";
const char* const kHours12 = "\xEE\x80\x81";
const char* const kMinutes = "\xEE\x80\x82";
const char* const kSeconds = "\xEE\x80\x83";

// Rounds toward minus infinity, so -1 / 1000 gives -1 where plain division gives 0. Pre-1970 times
// then still split into a valid day and time of day.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

struct Moment {
    int64_t Year = 1970;
    int Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Ms = 0;
    int Weekday = 4; // 0 = Sunday
    int64_t MsOfDay = 0;
};

Moment SplitWallTime(int64_t wallMs) {
    Moment m;
    int64_t days = FloorDiv(wallMs, kMsPerDay);
    // MsOfDay stays in 0..86399999 for either sign: wallMs = -1 gives day -1 and 86399999, that is
    // 23:59:59.999 on 1969-12-31.
    m.MsOfDay = wallMs - days * kMsPerDay;
    CivilFromDays(days, m.Year, m.Month, m.Day);
    m.Weekday = WeekdayFromDays(days);
    m.Hour = int(m.MsOfDay / 3600000);
    m.Minute = int(m.MsOfDay / 60000 % 60);
    m.Second = int(m.MsOfDay / 1000 % 60);
    m.Ms = int(m.MsOfDay % 1000);
    return m;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool At(std::string_view s, size_t i, std::string_view word) {
    return s.size() - i >= word.size() && SameText(s.substr(i, word.size()), word);
}

class PatternWriter {
public:
    PatternWriter(const Moment& m, const FormatSettings& fs) : m_(m), fs_(fs) {}

    // Locale formats that hold codes are expanded one level down, no further.
    void Append(std::string_view fmt, int level) {
        // Level 0 is the user's format and level 1 a locale format it names. Codes inside a locale
        // format that name yet another format add nothing.
        if (level >= 2) return;
        char lastCode = ' ';
        size_t i = 0;
        while (i < fmt.size()) {
            char starter = fmt[i];
            char code = Upper(starter);
            size_t count = 1;
            // A run of one letter, in either case, forms one code, so "yyyy" has count 4. "a" is
            // left out because its codes ("am/pm", "aaa") are matched whole by AmPm.
            if (code >= 'A' && code <= 'Z' && code != 'A') {
                while (i + count < fmt.size() && Upper(fmt[i + count]) == Upper(starter)) ++count;
            }
            // lastCode remembers only real codes, so the separator in "hh:mm" does not hide the
            // hour from the minutes.
            if (IsCode(code) && (code != 'A' || StartsACode(fmt, i))) {
                // Only m and mm turn into minutes after an hour; mmm and longer are names.
                if (code == 'M' && lastCode == 'H' && count <= 2) code = 'N';
                lastCode = code;
            }
            switch (code) {
            case 'Y':
                if (count <= 2)
                    Number(((m_.Year % 100) + 100) % 100, 2);
                else
                    Number(m_.Year, 4);
                break;
            case 'G':
                out_ += m_.Year >= 1 ? "A.D." : "B.C.";
                break;
            case 'E':
                // Year 0 and below count back from 1 B.C.: year 0 gives 1, year -1 gives 2.
                Number(m_.Year >= 1 ? m_.Year : 1 - m_.Year, 1);
                break;
            case 'M':
                if (count <= 2)
                    Number(m_.Month, int(count));
                else if (count == 3)
                    out_ += fs_.ShortMonthNames[m_.Month - 1];
                else
                    out_ += fs_.LongMonthNames[m_.Month - 1];
                break;
            case 'D':
                if (count <= 2)
                    Number(m_.Day, int(count));
                else if (count == 3)
                    out_ += fs_.ShortDayNames[m_.Weekday];
                else if (count == 4)
                    out_ += fs_.LongDayNames[m_.Weekday];
                else if (count == 5)
                    Append(fs_.ShortDateFormat, level + 1);
                else
                    Append(fs_.LongDateFormat, level + 1);
                break;
            case 'H': {
                int h = m_.Hour;
                // With an am/pm code later in the format, hour 0 shows as 12 and 13 as 1, while 12
                // stays 12.
                if (TwelveHourClockFollows(fmt, i + count)) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                Number(h, count > 2 ? 2 : int(count));
                break;
            }
            case 'N':
                Number(m_.Minute, count > 2 ? 2 : int(count));
                break;
            case 'S':
                Number(m_.Second, count > 2 ? 2 : int(count));
                break;
            case 'Z':
                Number(m_.Ms, count > 3 ? 3 : int(count));
                break;
            case 'T':
                Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
                break;
            case 'C':
                Append(fs_.ShortDateFormat, level + 1);
                // Milliseconds are not looked at, so 00:00:00.500 writes the date alone.
                if (m_.Hour != 0 || m_.Minute != 0 || m_.Second != 0) {
                    out_ += ' ';
                    Append(fs_.LongTimeFormat, level + 1);
                }
                break;
            case 'A':
                count = AmPm(fmt, i);
                break;
            case '/':
                if (fs_.DateSeparator) out_ += fs_.DateSeparator;
                break;
            case ':':
                if (fs_.TimeSeparator) out_ += fs_.TimeSeparator;
                break;
            case '\'':
            case '"': {
                size_t close = fmt.find(starter, i + 1);
                if (close == std::string_view::npos) close = fmt.size();
                out_.append(fmt.substr(i + 1, close - i - 1));
                // The closing quote is skipped as well when present. An unclosed quote takes the
                // rest of the format as literal text, so "'at' hh" writes "at " and then the hour.
                count = close < fmt.size() ? close - i + 1 : close - i;
                break;
            }
            default:
                out_.append(fmt.substr(i, count));
                break;
            }
            i += count;
        }
    }

    const std::string& Out() const { return out_; }

private:
    static bool IsCode(char c) {
        switch (c) {
        case 'Y':
        case 'G':
        case 'E':
        case 'M':
        case 'D':
        case 'H':
        case 'N':
        case 'S':
        case 'Z':
        case 'T':
        case 'C':
        case 'A':
            return true;
        default:
            return false;
        }
    }

    static bool StartsACode(std::string_view fmt, size_t i) {
        return At(fmt, i, "am/pm") || At(fmt, i, "a/p") || At(fmt, i, "ampm") || At(fmt, i, "aaa");
    }

    // An am/pm, a/p or ampm code after the h code, outside quotes and before the next h code.
    static bool TwelveHourClockFollows(std::string_view fmt, size_t from) {
        char quote = 0;
        for (size_t k = from; k < fmt.size(); ++k) {
            char c = fmt[k];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == 'h' || c == 'H')
                return false;
            else if ((c == 'a' || c == 'A') &&
                     (At(fmt, k, "am/pm") || At(fmt, k, "a/p") || At(fmt, k, "ampm")))
                return true;
        }
        return false;
    }

    // The codes that begin with "a"; returns the characters used.
    size_t AmPm(std::string_view fmt, size_t i) {
        bool pm = m_.Hour >= 12;
        if (At(fmt, i, "am/pm")) {
            // The am or pm half is copied from the format itself, so its case is kept: "AM/PM"
            // gives "AM" or "PM".
            out_.append(fmt.substr(pm ? i + 3 : i, 2));
            return 5;
        }
        if (At(fmt, i, "a/p")) {
            out_ += fmt[pm ? i + 2 : i];
            return 3;
        }
        if (At(fmt, i, "ampm")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            return 4;
        }
        // "aaaa" is tried before "aaa" so that the longer code wins.
        if (At(fmt, i, "aaaa")) {
            out_ += fs_.LongDayNames[m_.Weekday];
            return 4;
        }
        if (At(fmt, i, "aaa")) {
            out_ += fs_.ShortDayNames[m_.Weekday];
            return 3;
        }
        out_ += fmt[i];
        return 1;
    }

    void Number(int64_t value, int digits) {
        char buf[32];
        // The precision gives the minimum number of digits with leading zeros: 7 with 2 digits
        // gives "07", while 2024 with 2 stays "2024".
        snprintf(buf, sizeof buf, "%.*lld", digits, static_cast<long long>(value));
        out_ += buf;
    }

    const Moment& m_;
    const FormatSettings& fs_;
    std::string out_;
};

std::string OrdinalSuffix(int day) {
    switch (day) {
    case 1:
    case 21:
    case 31:
        return Translate("st", "firstDateOrdinal");
    case 2:
    case 22:
        return Translate("nd", "SecondDateOrdinal");
    case 3:
    case 23:
        return Translate("rd", "ThirdDateOrdinal");
    default:
        return Translate("th", "RestDateOrdinal");
    }
}

} // namespace

TDateTimeCollector::TDateTimeCollector() {
    // The list is process-wide; the first clock builds it if the client has not.
    TTimeZoneList::Instance();
}

void TDateTimeCollector::SetTimeZone(const std::string& name) {
    // Clearing the resolved state makes the next GetValue look the new name up again.
    timeZone_ = name;
    zoneResolved_ = false;
    zone_.reset();
}

void TDateTimeCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    config_ = ini.ReadString(section, "Config", config_);
    timeOffset_ = ini.ReadInteger(section, "TimeOffset", timeOffset_);
    SetTimeZone(ini.ReadString(section, "TimeZone", timeZone_));
}

void TDateTimeCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Config", config_);
    ini.WriteInteger(section, "TimeOffset", timeOffset_);
    ini.WriteString(section, "TimeZone", timeZone_);
}

std::unique_ptr<TSourceBase> TDateTimeCollector::Clone() const {
    auto copy = std::make_unique<TDateTimeCollector>();
    copy->config_ = config_;
    copy->timeOffset_ = timeOffset_;
    // SetTimeZone is used so that the copy resolves its zone anew; its per-second cache also
    // starts empty.
    copy->SetTimeZone(timeZone_);
    return copy;
}

std::string TDateTimeCollector::GetValue() {
    int64_t utcMs = WallClockNowMs();
    int64_t utcSeconds = FloorDiv(utcMs, 1000);
    int64_t shiftMs = int64_t(timeOffset_) * 60000;
    // A failed lookup is remembered as well (zone_ null, zoneResolved_ true), so an unknown name
    // is not searched again on every read.
    if (!timeZone_.empty() && !zoneResolved_) {
        zone_ = TTimeZoneList::Instance().Resolve(timeZone_);
        zoneResolved_ = true;
    }
    int64_t wallMs;
    if (timeZone_.empty()) {
        // Zone offsets are in seconds and the shift is in minutes: an offset of 3600 and a shift
        // of 30 together add 5400000 ms.
        wallMs = utcMs + int64_t(ZoneRules::Local()->OffsetAt(utcSeconds)) * 1000 + shiftMs;
    } else if (zone_) {
        wallMs = utcMs + int64_t(zone_->OffsetAt(utcSeconds)) * 1000 + shiftMs;
    } else {
        // A zone that is not in the list shows local time, without the shift.
        wallMs = utcMs + int64_t(ZoneRules::Local()->OffsetAt(utcSeconds)) * 1000;
    }
    const int64_t second = FloorDiv(wallMs, 1000);
    // The test formats the first and the last millisecond of the current second. "hh:mm:ss" gives
    // equal texts, while a format with "%s" or "zzz" shows the fraction and turns the caching off.
    if (judged_ != config_) {
        judged_ = config_;
        // Milliseconds in the text (fractions of "%s", "zzz") tell the first and the last
        // of a second apart.
        wholeSeconds_ =
            FormatTime(config_, second * 1000) == FormatTime(config_, second * 1000 + 999);
        haveShown_ = false;
    }
    if (!wholeSeconds_) return FormatTime(config_, wallMs);
    // The text is rebuilt whenever the wall-clock second changes, which also covers a changed zone
    // or shift.
    if (!haveShown_ || second != shownSecond_) {
        shown_ = FormatTime(config_, wallMs);
        shownSecond_ = second;
        haveShown_ = true;
    }
    return shown_;
}

std::string TDateTimeCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<DATETIME ADJUSTMENT=\"" +
           std::to_string(timeOffset_) + "\">" + config_ + "</DATETIME>";
}

std::string TDateTimeCollector::FormatTime(const std::string& format, int64_t wallMs) {
    Moment m = SplitWallTime(wallMs);
    // Computed from whole milliseconds so that 14:30:30 gives 14.5083333333333 exactly.
    double hours = double(m.MsOfDay) / 3600000.0;
    double minutes = double(m.MsOfDay % 3600000) / 60000.0;
    double seconds = double(m.MsOfDay % 60000) / 1000.0;
    // hours12 keeps the fraction for "%h", and clockHour turns 0 into 12: 13.5 hours gives 1.5 and
    // 1.
    double hours12 = hours >= 12 ? hours - 12 : hours;
    int clockHour = int(hours12) == 0 ? 12 : int(hours12);
    char twoDigits[8];
    snprintf(twoDigits, sizeof twoDigits, "%02d", clockHour);

    // The longer codes that start with "%h" are replaced before "%h" itself so they are not taken
    // apart. Every "%" code must be gone before the pattern runs, or "%m" would read as the month
    // code.
    std::string text = ReplaceAllText(format, "%hh", kHours);
    text = ReplaceAllText(text, "%hrr", twoDigits);
    text = ReplaceAllText(text, "%hr", std::to_string(clockHour));
    text = ReplaceAllText(text, "%h", kHours12);
    text = ReplaceAllText(text, "%m", kMinutes);
    text = ReplaceAllText(text, "%s", kSeconds);
    text = ReplaceAllText(text, "%w", std::to_string(IsoWeekNumber(m.Year, m.Month, m.Day)));

    text = FormatPattern(text, wallMs, Regional());
    // Most formats hold none of these: a number is written only where it is shown.
    for (const auto& [marker, value] : {std::pair{kHours, hours}, {kHours12, hours12},
                                        {kMinutes, minutes}, {kSeconds, seconds}})
        if (text.find(marker) != std::string::npos)
            text = ReplaceAll(text, marker, FloatToStr(value));
    text = Utf8Left(text, kMaxValueChars);

    // "%o" is expanded only after the pattern language has run, since suffix letters such as "th"
    // would otherwise be read as time and hour codes.
    if (FindText(text, "%o") != std::string::npos)
        text = ReplaceAllText(text, "%o", std::to_string(m.Day) + OrdinalSuffix(m.Day));
    return text;
}

std::string TDateTimeCollector::FormatPattern(const std::string& pattern, int64_t wallMs,
                                              const FormatSettings& settings) {
    Moment m = SplitWallTime(wallMs);
    PatternWriter writer(m, settings);
    // An empty format writes "c": the short date, plus the long time unless it is exactly
    // midnight.
    writer.Append(pattern.empty() ? std::string_view("c") : std::string_view(pattern), 0);
    return writer.Out();
}

int TDateTimeCollector::IsoWeekNumber(int64_t year, int month, int day) {
    int64_t jan1 = DaysFromCivil(year, 1, 1);
    int dayOfYear = int(DaysFromCivil(year, month, day) - jan1) + 1;
    int weekday = WeekdayFromDays(jan1);
    if (weekday == 0) weekday = 7; // Monday = 1 ... Sunday = 7
    // When January 1 falls on Monday to Thursday, week 1 holds it, and sum counts days from that
    // week's Monday; otherwise week 1 starts on the next Monday. For example, 2021-01-01 was a
    // Friday (5): 1 + 5 - 8 = -2, so it belongs to the last week of 2020.
    int sum = weekday <= 4 ? dayOfYear + weekday - 1 : dayOfYear + weekday - 8;
    if (sum <= 0) return IsoWeekNumber(year - 1, 12, 31);
    int week = (sum + 6) / 7;
    // Days past week 52 belong to week 1 of the next year when December 31 is Monday to Wednesday.
    // For example, 2024-12-30 gives sum 365 and week 53, but December 31 is a Tuesday (2), so the
    // result is 1.
    if (week >= 53) {
        // December 31 falls on the same weekday as January 1 in a common year and one day later in
        // a leap year; 8 wraps to Monday.
        int dec31 = IsLeapYear(year) ? weekday + 1 : weekday;
        if (dec31 == 8) dec31 = 1;
        if (dec31 <= 3) week = 1;
    }
    return week;
}

} // namespace vantorel
