/*
 * Tests the wall-clock support: parsing local date-time text in the process time zone into UTC
 * milliseconds, rejecting malformed text, starting a clock from text that then follows a tick
 * source, and replacing the system clock with a manual one. ScopedTz sets the TZ variable for one
 * scope so each case parses under a chosen zone. Tests that install a tick source or clock set
 * them back to nullptr so later code sees the system clock again.
 */
#include "support/WallClock.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "support/Ticks.h"

namespace vantorel {
namespace {

class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = getenv("TZ");
        // Remembering whether TZ existed lets the destructor unset it rather than leave it set to
        // an empty string.
        had_ = old != nullptr;
        // The text is copied because the pointer from getenv may be invalidated by the setenv call
        // below.
        if (had_) saved_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library's local-time conversions use the new TZ value.
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string saved_;
};

// 2026-12-09 14:05:09 UTC.
constexpr int64_t kInstantMs = 1796825109000;

TEST(WallClock, ParsesLocalTimeInTheProcessZone) {
    struct Case {
        const char* tz;
        const char* text;
        int64_t utcMs;
    };
    const Case cases[] = {
        {"UTC", "2026-12-09 14:05:09", kInstantMs},
        {"UTC", "2026-12-09T14:05:09", kInstantMs},
        {"UTC", "2026-12-09 14:05:09.5", kInstantMs + 500},
        {"UTC", "2026-12-09 14:05:09.25", kInstantMs + 250},
        {"UTC", "2026-12-09 14:05:09.007", kInstantMs + 7},
        {"Europe/Berlin", "2026-12-09 15:05:09", kInstantMs},
        {"America/New_York", "2026-12-09 09:05:09", kInstantMs},
        {"America/New_York", "2026-07-01 08:00:00", 1782907200000}, // daylight time
        {"UTC", "1970-01-01 00:00:00", 0},
        {"UTC", "1969-12-31 23:59:59", -1000},
    };
    for (const auto& c : cases) {
        // A fresh scope per case restores the zone before the next case sets its own.
        ScopedTz tz(c.tz);
        auto parsed = ParseLocalDateTime(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.utcMs) << c.tz << " " << c.text;
    }
}

TEST(WallClock, RejectsMalformedTimes) {
    ScopedTz tz("UTC");
    for (const char* text :
         {"", "2026-12-09", "2026-12-09 14:05", "26-12-09 14:05:09", "2026-13-01 00:00:00",
          "2026-02-29 00:00:00", "2026-04-31 00:00:00", "2026-12-09 24:00:00",
          "2026-12-09 14:60:00", "2026-12-09 14:05:09.", "2026-12-09 14:05:09.1234",
          "2026-12-09 14:05:09x", " 2026-12-09 14:05:09", "2026/12/09 14:05:09"})
        EXPECT_FALSE(ParseLocalDateTime(text).has_value()) << text;
    // 2024 is a leap year, so February 29 is accepted here while the 2026 date above is rejected.
    EXPECT_TRUE(ParseLocalDateTime("2024-02-29 00:00:00").has_value());
}

TEST(WallClock, StartsAtTheGivenTimeAndFollowsTheTicks) {
    ScopedTz tz("UTC");
    // The tick counter starts 256 below 2^32, so the 1200 advance crosses the 32-bit wrap, and the
    // wall clock must still move forward by exactly 1200.
    ManualTicks ticks(0xFFFFFF00u); // about to wrap
    SetTickSource(&ticks);
    ASSERT_TRUE(StartWallClockAt("2026-12-09 14:05:09"));
    EXPECT_EQ(WallClockNowMs(), kInstantMs);
    ticks.Advance(1200);
    EXPECT_EQ(WallClockNowMs(), kInstantMs + 1200);
    ticks.Advance(86400000);
    EXPECT_EQ(WallClockNowMs(), kInstantMs + 1200 + 86400000);

    EXPECT_FALSE(StartWallClockAt("yesterday")); // the running clock stays
    EXPECT_EQ(WallClockNowMs(), kInstantMs + 1200 + 86400000);

    SetWallClock(nullptr);
    SetTickSource(nullptr);
    // With no override or tick source, the clock should read within five seconds of the system
    // time.
    int64_t now = int64_t(time(nullptr)) * 1000;
    EXPECT_LT(std::llabs(WallClockNowMs() - now), 5000);
}

TEST(WallClock, ManualClockReplacesTheSystemClock) {
    ManualWallClock clock(42);
    SetWallClock(&clock);
    EXPECT_EQ(WallClockNowMs(), 42);
    clock.Advance(8);
    EXPECT_EQ(WallClockNowMs(), 50);
    SetWallClock(nullptr);
}

} // namespace
} // namespace vantorel
