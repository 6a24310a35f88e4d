/*
 * Keeps the process-wide tooltip host pointer and two toolkit-free pieces of a tip: a phase
 * machine driven by millisecond tick stamps, and the polygon of a balloon. Request and Update move
 * the timeline on; NextChangeIn tells a caller how long to wait before the next Update.
 */
#include "inputs/ToolTipHost.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel {

namespace {
ToolTipHost* g_host = nullptr;
} // namespace

void SetToolTipHost(ToolTipHost* host) {
    g_host = host;
}
ToolTipHost* GetToolTipHost() {
    return g_host;
}

void ToolTipTimeline::Request(uint32_t now, int delayMs, int visibleMs) {
    Update(now);
    // Negative times count as zero.
    delay_ = uint32_t(std::max(delayMs, 0));
    visible_ = uint32_t(std::max(visibleMs, 0));
    switch (phase_) {
    case Phase::Idle:
    case Phase::Waiting: // the cursor moved: the rest starts again
        phase_ = Phase::Waiting;
        since_ = now;
        break;
    case Phase::Showing: // stays up for the rest of its time
    case Phase::Done:    // shown once this entry already
        break;
    }
}

bool ToolTipTimeline::Update(uint32_t now) {
    // Unsigned differences keep working when the tick counter wraps. Showing starts at the end of
    // the delay, not at this call: with since_ 1000, delay 500 and visible 2000, Update(1700)
    // shows the tip from 1500 and ends it at 3500. A late enough call passes through Showing to
    // Done at once.
    if (phase_ == Phase::Waiting && uint32_t(now - since_) >= delay_) {
        phase_ = Phase::Showing;
        since_ += delay_;
    }
    if (phase_ == Phase::Showing && uint32_t(now - since_) >= visible_) phase_ = Phase::Done;
    return phase_ == Phase::Showing;
}

int ToolTipTimeline::NextChangeIn(uint32_t now) const {
    uint32_t due;
    if (phase_ == Phase::Waiting)
        due = delay_;
    else if (phase_ == Phase::Showing)
        due = visible_;
    else
        return -1;
    const uint32_t gone = now - since_;
    // 0 when the change is already due; long waits are capped to fit an int.
    return gone >= due ? 0 : int(std::min<uint32_t>(due - gone, INT32_MAX));
}

std::vector<std::pair<int, int>> BalloonOutline(int width, int height, int pointX) {
    const int r = std::clamp(std::min(width, height) / 2, 0, kBalloonRadius);
    const int p = kBalloonPointer;
    const int halfBase = std::max(0, std::min(p * 2 / 3, (width - 2 * r) / 2));
    // The max keeps lo <= hi for std::clamp even for a negative width; width 10 and height 40 give
    // r 5 and halfBase 0, which pins pointX at 5.
    pointX = std::clamp(pointX, r + halfBase, std::max(r + halfBase, width - r - halfBase));
    std::vector<std::pair<int, int>> out;
    // A quarter circle about (cx, cy) from angle `from`, in steps, y growing downwards.
    auto arc = [&](int cx, int cy, double from) {
        constexpr int kSteps = 6;
        for (int k = 0; k <= kSteps; ++k) {
            const double a = from + k * (std::numbers::pi / 2) / kSteps;
            out.emplace_back(int(std::lround(cx + r * std::cos(a))),
                             int(std::lround(cy + r * std::sin(a))));
        }
    };
    const int top = p, bottom = p + height;
    out.emplace_back(pointX - halfBase, top);
    out.emplace_back(pointX, 0);
    out.emplace_back(pointX + halfBase, top);
    arc(width - r, top + r, -std::numbers::pi / 2); // top right
    arc(width - r, bottom - r, 0);                  // bottom right
    arc(r, bottom - r, std::numbers::pi / 2);       // bottom left
    arc(r, top + r, std::numbers::pi);              // top left
    return out;
}

} // namespace vantorel
