#pragma once
// Millisecond ticks that every interval is timed with. 32 bits wide and wrapping, so a wait
// of N ms has passed when uint32_t(now - then) >= N. Tests and the renderer install their own
// clock.
#include <cstdint>

namespace vantorel {

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual uint32_t Now() = 0;
};

// The system's monotonic clock in milliseconds.
class MonotonicTicks : public TickSource {
public:
    uint32_t Now() override;
};

// A clock that moves only when told to.
class ManualTicks : public TickSource {
public:
    explicit ManualTicks(uint32_t start = 0) : now_(start) {}
    uint32_t Now() override { return now_; }
    void Advance(uint32_t ms) { now_ += ms; }
    void Set(uint32_t ms) { now_ = ms; }

private:
    uint32_t now_;
};

uint32_t GetTickCount();
// Installs a clock for the process (nullptr restores the monotonic one). Not owned.
void SetTickSource(TickSource* source);
inline bool TicksElapsed(uint32_t now, uint32_t then, uint32_t ms) { return uint32_t(now - then) >= ms; }

}  // namespace vantorel
