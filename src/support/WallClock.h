#pragma once
// The process's wall clock: UTC milliseconds since the Unix epoch. Clocks and calendars read it
// here, so tests and the headless renderer can pin or drive the time.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace vantorel {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual int64_t NowUtcMs() = 0;
};

// The system's real-time clock.
class SystemWallClock : public WallClock {
public:
    int64_t NowUtcMs() override;
};

// A clock that moves only when told to.
class ManualWallClock : public WallClock {
public:
    explicit ManualWallClock(int64_t utcMs = 0) : now_(utcMs) {}
    int64_t NowUtcMs() override { return now_; }
    void Set(int64_t utcMs) { now_ = utcMs; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    int64_t now_;
};

// Starts at a given instant and moves with the millisecond ticks (support/Ticks.h), so a
// virtual tick clock drives the date and time as well. Ticks that wrap are followed as long as
// the clock is read at least once every 49 days.
class TickWallClock : public WallClock {
public:
    explicit TickWallClock(int64_t startUtcMs);
    int64_t NowUtcMs() override;

private:
    std::mutex mutex_;
    int64_t now_;
    uint32_t lastTick_;
};

int64_t WallClockNowMs();
// Installs a clock for the process (nullptr restores the system clock). Not owned.
void SetWallClock(WallClock* clock);

// "YYYY-MM-DD HH:MM:SS[.mmm]" (a "T" may stand for the blank) read as wall time of the
// process's local zone (TZ respected), as UTC milliseconds. Nothing for malformed or
// out-of-range text.
std::optional<int64_t> ParseLocalDateTime(std::string_view text);

// Local wall-clock time starts at `text` now and advances with the ticks from here on; install
// the tick source first. False (and the clock unchanged) when the text cannot be read.
bool StartWallClockAt(std::string_view text);

} // namespace vantorel
