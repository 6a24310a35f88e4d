#pragma once
// The window modes and their options as a state machine over a WindowHost: on top, pinned,
// normal, enforced on top, pinned compatible and docked at an edge (with auto-hide), plus
// click-through, snapping, hiding beside a full-screen application and bringing back a window
// left off every monitor. Every decision is made here; the host only applies the hints and
// positions it is given.
#include <functional>

#include "client/WindowGeometry.h"
#include "client/WindowHost.h"

namespace vantorel {

struct WindowSettings;

// Mode numbers as stored in WindowStatus.
inline constexpr int kModeOnTop = 0;
inline constexpr int kModePinned = 1;
inline constexpr int kModeNormal = 2;
inline constexpr int kModeAbsOnTop = 3;
inline constexpr int kModePinnedCompat = 4;
inline constexpr int kModeDockTop = 5;
inline constexpr int kModeDockRight = 8;

inline constexpr int kAbsOnTopPeriod = 500;
inline constexpr int kAutoHidePeriod = 100;
// The pause between the one-pixel steps of a slide, so that it is seen as a slide.
inline constexpr int kSlideStepMs = 2;

class TWindowModes {
public:
    struct Hooks {
        std::function<void()> Save;                   // saves the window settings
        std::function<void(bool paused)> HoldRefresh; // stops or restarts the refresh timer
        std::function<void(int ms)> Sleep;            // a pause of a slide step
    };

    TWindowModes(WindowHost* host, WindowSettings& settings, Hooks hooks);

    // At every config open: the auto-hide flag from its option, then the stored mode applied
    // anew (after the window has been placed), click-through and the full-screen watch.
    void ApplyStored();
    void SetWindowMode(int mode);
    int Mode() const { return mode_; }
    void SetClickThrough(bool on);
    // The auto-hide option: while docked, switching it on docks again at the hiding place.
    void SetAutoHide(bool on);
    void SetHideWhenFullScreen(bool on);
    void SlideDocked(bool show);

    // A position the user or the program proposes for the window's top-left.
    ScreenPoint ProposePosition(ScreenPoint proposed) const;
    // The position at load, never off every monitor.
    ScreenPoint LoadPlace(ScreenPoint designed, bool haveStored, ScreenPoint stored) const;

    void OnAbsOnTopTick();
    // From a host that reports stacking changes (instead of the tick).
    void OnStackingChanged();
    void OnAutoHideTick();
    void OnMouseEnter();
    void OnMouseLeave();
    // The host's full-screen watch: whether another application now covers its monitor.
    void OnFullScreenChanged(bool fullScreen);
    // Monitors added, removed or resized.
    void OnScreensChanged();

    bool AutoHideInForce() const { return autoHideInForce_; }
    bool HidePending() const { return hidePending_; }
    bool SlidOut() const { return slidOut_; }
    DockEdge Edge() const { return DockEdgeOfMode(mode_); }
    const WindowModeHints& Hints() const { return hints_; }
    // The user hid the window from the tray icon: full-screen hiding leaves it alone.
    bool HiddenByUser = false;

private:
    ScreenRect WindowRect() const;
    void Move(ScreenPoint p);
    void Apply();

    WindowHost* host_;
    WindowSettings& settings_;
    Hooks hooks_;
    int mode_ = -1; // none applied yet
    bool autoHideInForce_ = false;
    bool hidePending_ = true;
    bool reDock_ = false;
    bool slidOut_ = false;
    bool hiddenForFullScreen_ = false;
    bool watching_ = false;
    WindowModeHints hints_;
    bool applied_ = false;
};

} // namespace vantorel
