/*
 * Turns zone sources into ZoneRules and answers UTC offsets from them. TZif files are read through
 * ReadSmallFile and parsed by ByteReader and ReadTzifHeader into sorted transitions, their offset
 * types and an optional POSIX footer. PosixParser turns that footer into a rule for instants after
 * the last transition, and RuleLocalSeconds with the civil-date helpers places the rule's yearly
 * changes. Local picks $TZ or /etc/localtime and keeps its last result in static state under a
 * mutex. TTimeZoneList maps Windows display names, their GMT forms and near matches to zones, and
 * caches loaded rules in rules_ under mutex_, shared by RulesFor and Resolve.
 */
#include "collectors/TimeZones.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collectors/WindowsZones.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Zone files are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxZoneFileBytes = 1 << 20;
// Offsets beyond a day are not in any zone and would only come from a damaged file.
constexpr int32_t kMaxOffsetSeconds = 26 * 3600;
constexpr int64_t kSecondsPerDay = 86400;

// Division rounding toward negative infinity: FloorDiv(-1, 86400) is -1 where plain division gives
// 0, so instants before 1970 fall on the previous day instead of day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads a regular file of at most kMaxZoneFileBytes. The size is checked once through fstat and
// again while reading, so a file that grows past the limit after the check still fails; out is
// cleared even when fstat rejects the file.
bool ReadSmallFile(const std::string& path, std::string& out) {
    // O_NONBLOCK: a FIFO named by TZ must not hang the clock.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxZoneFileBytes;
    out.clear();
    char buf[8192];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried instead of being taken as an error or as end
        // of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + size_t(n) > kMaxZoneFileBytes) ok = false;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return ok;
}

// TZDIR counts only when it is an absolute path; a relative or empty value falls back to the
// system directory.
std::string ZoneDirectory() {
    const char* dir = getenv("TZDIR");
    return dir && *dir == '/' ? dir : "/usr/share/zoneinfo";
}

// Names that can only reach files inside the zone directory.
bool IsZoneName(const std::string& name) {
    // Length and first character are checked first. Then every character must be a letter, a digit
    // or one of / _ - + ., and no component may be empty, "." or "..", so "Europe/../x" and "a//b"
    // are both refused.
    if (name.empty() || name.size() > 255 || name[0] == '/') return false;
    for (char c : name)
        if (!IsAlpha(c) && !IsDigit(c) && c != '/' && c != '_' && c != '-' && c != '+' && c != '.')
            return false;
    for (const auto& part : Split(name, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

std::shared_ptr<const ZoneRules> LoadZoneFile(const std::string& path) {
    std::string bytes;
    if (!ReadSmallFile(path, bytes)) return nullptr;
    return ZoneRules::FromTzif(bytes);
}

// Big-endian reader over a byte string that never reads past its end.
class ByteReader {
public:
    explicit ByteReader(std::string_view s) : s_(s) {}
    // Compares n with the remaining length instead of adding it to pos_, so a large count read
    // from a file is tested without overflow. The reading methods do no checks of their own, so
    // callers test Has first.
    bool Has(uint64_t n) const { return n <= s_.size() - pos_; }
    void Skip(uint64_t n) { pos_ += size_t(n); }
    uint8_t U8() { return uint8_t(s_[pos_++]); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
        return v;
    }
    int64_t I64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | U8();
        return int64_t(v);
    }
    std::string_view Take(size_t n) {
        auto v = s_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    std::string_view Rest() const { return s_.substr(pos_); }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

struct TzifHeader {
    char Version = 0;
    uint32_t IsUtCount = 0, IsStdCount = 0, LeapCount = 0, TimeCount = 0, TypeCount = 0,
             CharCount = 0;
};

// 44 bytes are needed: 4 of magic, 1 of version, 15 reserved and six 32-bit counts. At least one
// type is required because OffsetAt falls back to types_[0]. At most 256 are allowed because
// transition type indexes are single bytes. Each indicator count must be zero or equal the type
// count.
bool ReadTzifHeader(ByteReader& r, TzifHeader& h) {
    if (!r.Has(44) || r.Take(4) != "TZif") return false;
    h.Version = char(r.U8());
    r.Skip(15);
    h.IsUtCount = r.U32();
    h.IsStdCount = r.U32();
    h.LeapCount = r.U32();
    h.TimeCount = r.U32();
    h.TypeCount = r.U32();
    h.CharCount = r.U32();
    return h.TypeCount >= 1 && h.TypeCount <= 256 &&
           (h.IsUtCount == 0 || h.IsUtCount == h.TypeCount) &&
           (h.IsStdCount == 0 || h.IsStdCount == h.TypeCount);
}

// Bytes of one data block: each transition time with its one-byte type index, six bytes per type
// (offset, dst flag, abbreviation index), the abbreviation characters, each leap record of a time
// plus 4 bytes, and one byte per indicator. Summed in 64 bits. Example: TimeCount 10, TypeCount 3,
// CharCount 12, timeSize 8 give 90 + 18 + 12 = 120.
uint64_t TzifBlockSize(const TzifHeader& h, int timeSize) {
    return uint64_t(h.TimeCount) * (timeSize + 1) + uint64_t(h.TypeCount) * 6 + h.CharCount +
           uint64_t(h.LeapCount) * (timeSize + 4) + h.IsStdCount + h.IsUtCount;
}

// The POSIX TZ rule grammar: std offset [dst [offset] [,start[/time],end[/time]]].
class PosixParser {
public:
    explicit PosixParser(std::string_view s) : s_(s) {}

    // Example "EST5EDT": StdOffset is -18000. With no explicit daylight offset, DstOffset is one
    // hour later at -14400. With no dates, the change days are the second Sunday of March and the
    // first Sunday of November at 02:00. Text left over after the last part fails the parse.
    bool Parse(ZoneRules::PosixRule& rule) {
        int32_t offset;
        if (!Name() || !HoursMinutesSeconds(offset, 24)) return false;
        rule.StdOffset = -offset; // POSIX counts west of Greenwich as positive
        rule.DstOffset = rule.StdOffset;
        if (AtEnd()) return true;
        if (!Name()) return false;
        rule.HasDst = true;
        rule.DstOffset = rule.StdOffset + 3600;
        // A daylight offset is present unless the next character opens the date part.
        if (!AtEnd() && s_[i_] != ',') {
            if (!HoursMinutesSeconds(offset, 24)) return false;
            rule.DstOffset = -offset;
        }
        if (AtEnd()) {
            // No dates: the United States rule, as the C library assumes.
            rule.Start = {'M', 3, 2, 0, 0, 7200};
            rule.End = {'M', 11, 1, 0, 0, 7200};
            return true;
        }
        return Expect(',') && Day(rule.Start) && Expect(',') && Day(rule.End) && AtEnd();
    }

private:
    bool AtEnd() const { return i_ >= s_.size(); }
    bool Expect(char c) {
        if (AtEnd() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    // Quoted names such as "<+03>" need at least three characters between the brackets, all
    // letters, digits, '+' or '-'. Unquoted names are runs of at least three letters.
    bool Name() {
        if (!AtEnd() && s_[i_] == '<') {
            size_t close = s_.find('>', i_ + 1);
            if (close == std::string_view::npos || close - i_ - 1 < 3) return false;
            for (size_t k = i_ + 1; k < close; ++k)
                if (!IsAlpha(s_[k]) && !IsDigit(s_[k]) && s_[k] != '+' && s_[k] != '-')
                    return false;
            i_ = close + 1;
            return true;
        }
        size_t begin = i_;
        while (!AtEnd() && IsAlpha(s_[i_])) ++i_;
        return i_ - begin >= 3;
    }
    // Stops after maxDigits digits, so "123" with maxDigits 2 reads 12 and leaves the 3 for the
    // next step; false when no digit is found.
    bool Number(int& value, size_t maxDigits) {
        size_t begin = i_;
        value = 0;
        while (!AtEnd() && IsDigit(s_[i_]) && i_ - begin < maxDigits)
            value = value * 10 + (s_[i_++] - '0');
        return i_ > begin;
    }
    // Accepts h, h:mm or h:mm:ss with an optional sign, so "-3:30" gives -12600. maxHours is 24
    // for offsets and 167 for the time of a change, which may lie past the end of its day.
    bool HoursMinutesSeconds(int32_t& seconds, int maxHours) {
        int sign = 1;
        if (!AtEnd() && (s_[i_] == '+' || s_[i_] == '-')) sign = s_[i_++] == '-' ? -1 : 1;
        int h, m = 0, sec = 0;
        if (!Number(h, 3) || h > maxHours) return false;
        if (!AtEnd() && s_[i_] == ':') {
            ++i_;
            if (!Number(m, 2) || m > 59) return false;
            if (!AtEnd() && s_[i_] == ':') {
                ++i_;
                if (!Number(sec, 2) || sec > 59) return false;
            }
        }
        seconds = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    // 'J' days run 1-365 and never name 29 February. Plain numbers run 0-365 and do count it. 'M'
    // takes a month, a week 1-5 and a weekday 0-6 from Sunday. A change without "/time" happens at
    // 02:00 local time.
    bool Day(ZoneRules::DayRule& day) {
        if (Expect('J')) {
            day.Kind = 'J';
            if (!Number(day.Day, 3) || day.Day < 1 || day.Day > 365) return false;
        } else if (Expect('M')) {
            day.Kind = 'M';
            if (!Number(day.Month, 2) || day.Month < 1 || day.Month > 12 || !Expect('.') ||
                !Number(day.Week, 1) || day.Week < 1 || day.Week > 5 || !Expect('.') ||
                !Number(day.Weekday, 1) || day.Weekday > 6)
                return false;
        } else {
            day.Kind = 'N';
            if (!Number(day.Day, 3) || day.Day > 365) return false;
        }
        day.Time = 7200;
        if (Expect('/')) return HoursMinutesSeconds(day.Time, 167);
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// Local seconds (as if UTC) at which a rule's change happens in `year`.
int64_t RuleLocalSeconds(const ZoneRules::DayRule& rule, int64_t year) {
    int64_t days;
    if (rule.Kind == 'J') {
        // In leap years one day is added from day 60 on, so J60 is 1 March in every year.
        days = DaysFromCivil(year, 1, 1) + rule.Day - 1 + (IsLeapYear(year) && rule.Day >= 60);
    } else if (rule.Kind == 'N') {
        days = DaysFromCivil(year, 1, 1) + rule.Day;
    } else {
        int64_t first = DaysFromCivil(year, rule.Month, 1);
        // The first matching weekday of the month plus whole weeks, taken back a week while past
        // the month's end, so week 5 means the last. March 2024 starts on a Friday, so M3.5.0
        // gives 2 + 28 = 30, the 31st.
        int day = (rule.Weekday - WeekdayFromDays(first) + 7) % 7 + (rule.Week - 1) * 7;
        while (day >= DaysInMonth(year, rule.Month)) day -= 7;
        days = first + day;
    }
    return days * kSecondsPerDay + rule.Time;
}

// The cities of a display name, lower-cased: "(GMT-08:00) Pacific Time (US & Canada); Tijuana"
// gives "pacific time (us & canada)" and "tijuana".
std::vector<std::string> DisplayCities(std::string_view name) {
    std::vector<std::string> cities;
    // Only the text after the first ')' is split, on commas, semicolons and colons; a name without
    // ')' is split whole, and empty pieces are dropped.
    size_t close = name.find(')');
    std::string rest =
        close == std::string_view::npos ? std::string(name) : std::string(name.substr(close + 1));
    std::string piece;
    auto flush = [&] {
        std::string t = LowerCase(Trim(piece));
        if (!t.empty()) cities.push_back(t);
        piece.clear();
    };
    for (char c : rest) {
        if (c == ',' || c == ';' || c == ':')
            flush();
        else
            piece += c;
    }
    flush();
    return cities;
}

} // namespace

// Howard Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from 1 March so the leap day ends a year. FloorDiv keeps negative years in
    // the right 400-year era, and the fixed shift makes 1970-01-01 day 0.
    y -= m <= 2;
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives 1970, 1, 1 and day -1 gives 1969, 12, 31.
void CivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
    z += 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

int WeekdayFromDays(int64_t days) {
    int64_t w = (days + 4) % 7; // 1970-01-01 was a Thursday
    // C++ % keeps the sign of the dividend, so earlier days are shifted up: day -5 gives -1 + 7 =
    // 6, Saturday 27 December 1969.
    return int(w < 0 ? w + 7 : w);
}

bool IsLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is used as an index from 1 to 12.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The year comes from the local standard-time date of t. Start is written in standard time and End
// in daylight time, so each is turned to UTC with its own offset. For
// "CET-1CEST,M3.5.0,M10.5.0/3", both changes fall at 01:00 UTC.
int32_t ZoneRules::PosixRule::OffsetAt(int64_t t) const {
    if (!HasDst) return StdOffset;
    int64_t year;
    int month, day;
    CivilFromDays(FloorDiv(t + StdOffset, kSecondsPerDay), year, month, day);
    int64_t start = RuleLocalSeconds(Start, year) - StdOffset;
    int64_t end = RuleLocalSeconds(End, year) - DstOffset;
    // Southern zones start daylight time late in the year and end it early in the next.
    bool dst = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return dst ? DstOffset : StdOffset;
}

// Before the first transition, types_[0] applies. Otherwise upper_bound minus one finds the last
// transition at or before t. From the last transition on, the footer takes over when there is one.
// With transitions {100, 200}, t 150 uses type index 0, and t 200 uses the footer or the last
// type.
int32_t ZoneRules::OffsetAt(int64_t t) const {
    if (transitions_.empty()) return footer_ ? footer_->OffsetAt(t) : types_[0].Offset;
    if (t < transitions_.front()) return types_[0].Offset;
    size_t idx = size_t(std::upper_bound(transitions_.begin(), transitions_.end(), t) -
                        transitions_.begin()) -
                 1;
    if (idx + 1 == transitions_.size() && footer_) return footer_->OffsetAt(t);
    return types_[transitionTypes_[idx]].Offset;
}

std::shared_ptr<const ZoneRules> ZoneRules::FromTzif(std::string_view bytes) {
    ByteReader r(bytes);
    TzifHeader h;
    if (!ReadTzifHeader(r, h)) return nullptr;
    // Version 2 and later files repeat the data with 64-bit times after the 32-bit block, so the
    // first block is skipped and the second header is read.
    int timeSize = 4;
    if (h.Version >= '2') {
        // Skip the 32-bit data; the 64-bit block after it covers every instant.
        if (!r.Has(TzifBlockSize(h, 4))) return nullptr;
        r.Skip(TzifBlockSize(h, 4));
        if (!ReadTzifHeader(r, h)) return nullptr;
        timeSize = 8;
    }
    // The whole block is checked here, so the unchecked reads and the skip below stay inside the
    // bytes.
    if (!r.Has(TzifBlockSize(h, timeSize))) return nullptr;
    auto rules = std::make_shared<ZoneRules>();
    rules->transitions_.reserve(h.TimeCount);
    for (uint32_t i = 0; i < h.TimeCount; ++i) {
        int64_t t = timeSize == 8 ? r.I64() : int64_t(int32_t(r.U32()));
        // Transitions must rise strictly, as upper_bound in OffsetAt needs a sorted vector.
        if (!rules->transitions_.empty() && t <= rules->transitions_.back()) return nullptr;
        rules->transitions_.push_back(t);
    }
    rules->transitionTypes_.reserve(h.TimeCount);
    for (uint32_t i = 0; i < h.TimeCount; ++i) {
        uint8_t type = r.U8();
        // Indexes at or above TypeCount would read past types_ in OffsetAt.
        if (type >= h.TypeCount) return nullptr;
        rules->transitionTypes_.push_back(type);
    }
    for (uint32_t i = 0; i < h.TypeCount; ++i) {
        int32_t offset = int32_t(r.U32());
        uint8_t dst = r.U8();
        r.U8(); // abbreviation index
        // Offsets beyond 26 hours either way, or a dst flag other than 0 or 1, reject the whole
        // file.
        if (offset < -kMaxOffsetSeconds || offset > kMaxOffsetSeconds || dst > 1) return nullptr;
        rules->types_.push_back({offset, dst == 1});
    }
    r.Skip(h.CharCount + uint64_t(h.LeapCount) * (timeSize + 4) + h.IsStdCount + h.IsUtCount);
    // The 64-bit footer is the text between two newlines right after the block; an empty one
    // leaves footer_ unset.
    if (timeSize == 8) {
        std::string_view rest = r.Rest();
        if (rest.empty() || rest[0] != '\n') return nullptr;
        size_t end = rest.find('\n', 1);
        if (end == std::string_view::npos) return nullptr;
        std::string_view footer = rest.substr(1, end - 1);
        if (!footer.empty()) {
            PosixRule rule;
            if (!PosixParser(footer).Parse(rule)) return nullptr;
            rules->footer_ = rule;
        }
    }
    return rules;
}

// There are no transitions, so the footer answers every instant, and types_ holds the standard
// offset.
std::shared_ptr<const ZoneRules> ZoneRules::FromPosix(std::string_view text) {
    PosixRule rule;
    if (!PosixParser(text).Parse(rule)) return nullptr;
    auto rules = std::make_shared<ZoneRules>();
    rules->types_.push_back({rule.StdOffset, false});
    rules->footer_ = rule;
    return rules;
}

// One type and no footer, so OffsetAt returns offsetSeconds for every instant.
std::shared_ptr<const ZoneRules> ZoneRules::Fixed(int32_t offsetSeconds) {
    auto rules = std::make_shared<ZoneRules>();
    rules->types_.push_back({offsetSeconds, false});
    return rules;
}

// Only names IsZoneName accepts are joined to the zone directory, so no name reaches a file
// outside it.
std::shared_ptr<const ZoneRules> ZoneRules::LoadIana(const std::string& name) {
    if (!IsZoneName(name)) return nullptr;
    return LoadZoneFile(ZoneDirectory() + "/" + name);
}

std::shared_ptr<const ZoneRules> ZoneRules::Local() {
    // Identifies /etc/localtime by device, inode, size and change time, so replacing the file or
    // its link is noticed.
    struct Stamp {
        dev_t Dev = 0;
        ino_t Ino = 0;
        off_t Size = -1;
        int64_t MtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::mutex mutex;
    static std::string cachedKey;
    static Stamp cachedStamp;
    static std::shared_ptr<const ZoneRules> cached;

    static std::chrono::steady_clock::time_point checked;

    const char* tz = getenv("TZ");
    // The '=' prefix keeps any set TZ apart from an unset one, whose key is empty.
    std::string key = tz ? std::string("=") + tz : std::string();
    Stamp stamp;
    const auto now = std::chrono::steady_clock::now();
    {
        // The file is looked at once a second at most: many clocks read the zone each refresh.
        std::lock_guard lock(mutex);
        // This fast path serves only an unset TZ checked within the last second. With TZ set the
        // stamp stays default, so the key alone decides reuse below.
        if (cached && key == cachedKey && !tz && now - checked < std::chrono::seconds(1))
            return cached;
    }
    // The stat runs without the lock, so slow file systems do not block other callers.
    if (!tz) {
        // The system zone can be switched while we run; follow /etc/localtime.
        struct stat st;
        if (stat("/etc/localtime", &st) == 0)
            stamp = {st.st_dev, st.st_ino, st.st_size,
                     int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    std::lock_guard lock(mutex);
    // Updated before comparing, so a check that finds the file unchanged also starts the next
    // one-second window.
    checked = now;
    if (cached && key == cachedKey && stamp == cachedStamp) return cached;

    std::shared_ptr<const ZoneRules> rules;
    // With TZ set, a leading ':' is dropped, absolute paths are loaded directly and other names
    // are looked up as zone names.
    if (!tz) {
        rules = LoadZoneFile("/etc/localtime");
    } else {
        std::string name = tz;
        bool colon = !name.empty() && name[0] == ':';
        if (colon) name.erase(0, 1);
        if (!name.empty() && name[0] == '/')
            rules = LoadZoneFile(name);
        else if (!name.empty())
            rules = LoadIana(name);
        // Only names without ':' fall back to a POSIX rule, so "EST5EDT" with no zone file of that
        // name is parsed as a rule.
        if (!rules && !colon && !name.empty()) rules = FromPosix(name);
    }
    // UTC when nothing could be read; this result is cached too, so it is not retried until the
    // key or stamp changes.
    if (!rules) rules = Fixed(0);
    cached = rules;
    cachedKey = key;
    cachedStamp = stamp;
    return rules;
}

// "(UTC+05:30) ..." gives 330 and "(GMT-08:00) ..." gives -480; minutes is written only when true
// is returned.
bool TTimeZoneList::ParseDisplayOffset(std::string_view name, int& minutes) {
    if (name.size() < 5 || (name.substr(0, 4) != "(UTC" && name.substr(0, 4) != "(GMT"))
        return false;
    if (name[4] == ')') {
        minutes = 0;
        return true;
    }
    // "(UTC+hh:mm)"
    if (name.size() < 11 || (name[4] != '+' && name[4] != '-') || !IsDigit(name[5]) ||
        !IsDigit(name[6]) || name[7] != ':' || !IsDigit(name[8]) || !IsDigit(name[9]) ||
        name[10] != ')')
        return false;
    int value =
        ((name[5] - '0') * 10 + (name[6] - '0')) * 60 + (name[8] - '0') * 10 + (name[9] - '0');
    minutes = name[4] == '-' ? -value : value;
    return true;
}

TTimeZoneList& TTimeZoneList::Instance() {
    static TTimeZoneList list;
    return list;
}

// A display name without an offset keeps 0. Display names enter byAlias_ first and emplace never
// replaces, so a GMT alias built later cannot take over a real display name, and of two equal
// aliases the earlier zone keeps it.
TTimeZoneList::TTimeZoneList() {
    for (const auto& row : WindowsZoneRows()) {
        TTimeZone zone{row.Display, row.Std, row.Iana, row.OldIana, 0};
        ParseDisplayOffset(zone.Display, zone.StandardOffsetMinutes);
        zones_.push_back(std::move(zone));
    }
    for (size_t i = 0; i < zones_.size(); ++i) byAlias_.emplace(zones_[i].Display, i);
    // Older Windows versions wrote "GMT" where newer ones write "UTC", and "(GMT)" or "(UTC)"
    // for a zero offset.
    for (size_t i = 0; i < zones_.size(); ++i) {
        const std::string& display = zones_[i].Display;
        if (display.compare(0, 4, "(UTC") != 0) continue;
        byAlias_.emplace("(GMT" + display.substr(4), i);
        // "(UTC+00:00) X" also gets "(GMT) X" and "(UTC) X", since substr(11) keeps the leading
        // space.
        if (display.compare(0, 11, "(UTC+00:00)") == 0) {
            byAlias_.emplace("(GMT)" + display.substr(11), i);
            byAlias_.emplace("(UTC)" + display.substr(11), i);
        }
    }
}

// Exact aliases are tried first; otherwise the name must carry an offset. Each zone with that
// standard offset scores one per pair of cities where either contains the other. Only a higher
// score replaces the best, so ties keep the earlier zone and a zone sharing no city never matches.
const TTimeZone* TTimeZoneList::FindDisplay(const std::string& name) const {
    if (auto it = byAlias_.find(name); it != byAlias_.end()) return &zones_[it->second];
    int offset;
    if (!ParseDisplayOffset(name, offset)) return nullptr;
    // Names of older Windows versions: the same offset and at least one city in common; the
    // zone sharing the most cities wins.
    std::vector<std::string> cities = DisplayCities(name);
    const TTimeZone* best = nullptr;
    int bestScore = 0;
    for (const auto& zone : zones_) {
        if (zone.StandardOffsetMinutes != offset) continue;
        int score = 0;
        for (const auto& theirs : DisplayCities(zone.Display))
            for (const auto& ours : cities)
                if (theirs.find(ours) != std::string::npos ||
                    ours.find(theirs) != std::string::npos)
                    ++score;
        if (score > bestScore) {
            best = &zone;
            bestScore = score;
        }
    }
    return best;
}

// Keyed by IANA name, with the lock held through the file load so each zone is loaded once. A
// failed load falls back to the display offset, so the slot is always filled and the result is
// never null.
std::shared_ptr<const ZoneRules> TTimeZoneList::RulesFor(const TTimeZone& zone) const {
    std::lock_guard lock(mutex_);
    auto& slot = rules_[zone.Iana];
    if (!slot) {
        slot = ZoneRules::LoadIana(zone.Iana);
        if (!slot && !zone.OldIana.empty()) slot = ZoneRules::LoadIana(zone.OldIana);
        // Without the zone database the display name's standard offset is the best we know.
        if (!slot) slot = ZoneRules::Fixed(zone.StandardOffsetMinutes * 60);
    }
    return slot;
}

// Display names go through FindDisplay and RulesFor; other names must pass IsZoneName. rules_ is
// shared with RulesFor, so a name cached by either path is returned by the other.
std::shared_ptr<const ZoneRules> TTimeZoneList::Resolve(const std::string& name) const {
    if (name.empty()) return nullptr;
    if (const TTimeZone* zone = FindDisplay(name)) return RulesFor(*zone);
    if (!IsZoneName(name)) return nullptr;
    {
        std::lock_guard lock(mutex_);
        if (auto it = rules_.find(name); it != rules_.end()) return it->second;
    }
    // Loaded without the lock. If another thread stored the same name meanwhile, emplace keeps
    // that entry and this call returns its own copy.
    auto rules = ZoneRules::LoadIana(name);
    if (rules) {
        // Only zones that exist are kept, so odd names from configs cannot grow the cache.
        std::lock_guard lock(mutex_);
        rules_.emplace(name, rules);
    }
    return rules;
}

} // namespace vantorel
