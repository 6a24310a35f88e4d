#pragma once
// Where tooltips appear. The desktop shows them in a window of its own; tests record them.
// Without a host, tooltips show nothing.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

struct ToolTipRequest {
    std::string Text;  // UTF-8; lines end in "\r\n", tabs are "\t"
    std::string Title; // empty: no title
    int X = 0;         // the cursor in client-window coordinates when the tip was asked for
    int Y = 0;
    bool Balloon = false;   // balloon-shaped instead of a plain rectangle
    int MaxWidth = 200;     // pixels; longer lines wrap
    int DelayMs = 500;      // the cursor rests this long before the tip shows
    int VisibleMs = 2000;   // then the tip stays up this long
    void* Window = nullptr; // the client window the tip belongs to
};

class ToolTipHost {
public:
    virtual ~ToolTipHost() = default;
    // Creates the tip of `owner`, or updates it when it exists; the tip belongs to the whole
    // client window and follows the delay and visible times itself. False when it cannot be
    // created.
    virtual bool Show(const void* owner, const ToolTipRequest& request) = 0;
    // Hides and destroys the tip of `owner`; a tip of another owner stays.
    virtual void Hide(const void* owner) = 0;
};

// When a tip is up, apart from any toolkit. Show requests come on every mouse move over the
// meter: the tip shows once the cursor has rested DelayMs since the last request, stays up
// VisibleMs, and then does not show again until the cursor leaves (Leave) and comes back.
class ToolTipTimeline {
public:
    enum class Phase { Idle, Waiting, Showing, Done };
    void Request(uint32_t now, int delayMs, int visibleMs);
    void Leave() { phase_ = Phase::Idle; }
    // Moves the phase on to `now`; true while the tip is to be seen.
    bool Update(uint32_t now);
    // Milliseconds from `now` to the next change of phase; -1 when none is due.
    int NextChangeIn(uint32_t now) const;
    Phase CurrentPhase() const { return phase_; }

private:
    Phase phase_ = Phase::Idle;
    uint32_t since_ = 0; // the last request while waiting, or when the tip showed
    uint32_t delay_ = 0, visible_ = 0;
};

// The outline of a balloon tip, clockwise, in pixels: a body of `width` x `height` with
// rounded corners below a pointer whose point is at (pointX, 0), so the body spans rows
// kBalloonPointer .. kBalloonPointer + height. pointX is kept over the straight part of the
// top edge.
constexpr int kBalloonRadius = 8;
constexpr int kBalloonPointer = 12;
std::vector<std::pair<int, int>> BalloonOutline(int width, int height, int pointX);

// The process-wide host (not owned); nullptr removes it.
void SetToolTipHost(ToolTipHost* host);
ToolTipHost* GetToolTipHost();

} // namespace vantorel
