/*
 * Supplies the process wall clock behind one atomically swapped pointer, which defaults to the
 * system real-time clock, and reads local date-time text into UTC milliseconds. StartWallClockAt
 * joins the two: it parses the text, builds a TickWallClock at that instant and installs it, so
 * later reads advance with GetTickCount and follow whatever tick source is installed. Clocks it
 * replaces are kept in a static list and never deleted, so a reader still holding one keeps a live
 * object.
 */
#include "support/WallClock.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "support/Ticks.h"

namespace vantorel {

namespace {

SystemWallClock g_system;
std::atomic<WallClock*> g_clock{&g_system};

// Reads exactly count decimal digits and advances i past them; it returns false on short text or a
// non-digit, leaving i and out partly advanced.
bool ReadDigits(std::string_view s, size_t& i, size_t count, int& out) {
    if (i + count > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < count; ++k, ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool Expect(std::string_view s, size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// Gregorian leap rule: 2000 is a leap year, 1900 is not. Month is 1-based and must already be
// checked to lie in 1..12.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

int64_t SystemWallClock::NowUtcMs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TickWallClock::TickWallClock(int64_t startUtcMs) : now_(startUtcMs), lastTick_(GetTickCount()) {}

int64_t TickWallClock::NowUtcMs() {
    std::lock_guard lock(mutex_);
    uint32_t tick = GetTickCount();
    // The unsigned difference survives wraparound: lastTick_ 4294967290 and tick 4 add 10 ms.
    now_ += uint32_t(tick - lastTick_);
    lastTick_ = tick;
    return now_;
}

int64_t WallClockNowMs() {
    return g_clock.load(std::memory_order_acquire)->NowUtcMs();
}

void SetWallClock(WallClock* clock) {
    g_clock.store(clock ? clock : &g_system, std::memory_order_release);
}

std::optional<int64_t> ParseLocalDateTime(std::string_view text) {
    size_t i = 0;
    int year, month, day, hour, minute, second, ms = 0;
    if (!ReadDigits(text, i, 4, year) || !Expect(text, i, '-') || !ReadDigits(text, i, 2, month) ||
        !Expect(text, i, '-') || !ReadDigits(text, i, 2, day))
        return std::nullopt;
    if (i >= text.size() || (text[i] != ' ' && text[i] != 'T')) return std::nullopt;
    ++i;
    if (!ReadDigits(text, i, 2, hour) || !Expect(text, i, ':') || !ReadDigits(text, i, 2, minute) ||
        !Expect(text, i, ':') || !ReadDigits(text, i, 2, second))
        return std::nullopt;
    if (i < text.size()) {
        if (!Expect(text, i, '.')) return std::nullopt;
        // The fraction must run to the end of the text with one to three digits; "5" is scaled to
        // 500 ms and "05" to 50.
        size_t digits = text.size() - i;
        if (digits < 1 || digits > 3 || !ReadDigits(text, i, digits, ms)) return std::nullopt;
        for (size_t k = digits; k < 3; ++k) ms *= 10;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // let the zone's rules decide
    // mktime reads the fields as local time in the zone set by TZ and returns seconds since the
    // epoch.
    time_t t = mktime(&tm);
    if (t == time_t(-1)) {
        // -1 is also one second before the epoch; tell it from an error by reading it back.
        std::tm back{};
        time_t probe = -1;
        if (!localtime_r(&probe, &back) || back.tm_year != year - 1900 ||
            back.tm_mon != month - 1 || back.tm_mday != day)
            return std::nullopt;
    }
    return int64_t(t) * 1000 + ms;
}

bool StartWallClockAt(std::string_view text) {
    // Clocks handed out stay alive: a reader may still be inside the one being replaced.
    static std::mutex mutex;
    static std::vector<std::unique_ptr<TickWallClock>> owned;
    auto start = ParseLocalDateTime(text);
    if (!start) return false;
    std::lock_guard lock(mutex);
    owned.push_back(std::make_unique<TickWallClock>(*start));
    SetWallClock(owned.back().get());
    return true;
}

} // namespace vantorel
