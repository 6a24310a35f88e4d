/*
 * Turns the stored window settings and the user's choices into window-manager hints and window
 * positions, which it hands to a WindowHost. All the state lives here: the mode, whether auto-hide
 * is in force, whether a hide is pending, whether the bar is slid out, and whether the window is
 * hidden for a full-screen application. SetWindowMode is the hub: it rebuilds hints_, docks the
 * bar, starts or stops the two timers, then records the mode and saves it. The timer and host
 * events slide, raise, hide or dock the window again. Every host call is guarded, so without a
 * host only the state changes.
 */
#include "client/WindowModes.h"

#include "client/ClientWindow.h"

namespace vantorel {

TWindowModes::TWindowModes(WindowHost* host, WindowSettings& settings, Hooks hooks)
    : host_(host), settings_(settings), hooks_(std::move(hooks)) {}

ScreenRect TWindowModes::WindowRect() const {
    // Without a host the rectangle is empty, so docking and sliding work from zeros.
    if (!host_) return {};
    const ScreenPoint p = host_->WindowPosition();
    const ScreenSize s = host_->WindowSize();
    // Left, top, right, bottom: position (100,50) with size 200x30 gives {100,50,300,80}.
    return {p.X, p.Y, p.X + s.Width, p.Y + s.Height};
}

void TWindowModes::Move(ScreenPoint p) {
    if (host_) host_->MoveWindow(p.X, p.Y);
}

void TWindowModes::Apply() {
    // Every rebuild of hints_ resets click-through, so it is copied in again from the settings on
    // each apply.
    hints_.ClickThrough = settings_.ClickThrough;
    if (host_) host_->ApplyModeHints(hints_);
    // SetClickThrough applies at once only after this first apply.
    applied_ = true;
}

void TWindowModes::ApplyStored() {
    autoHideInForce_ = settings_.AutoHide;
    hidePending_ = true;
    slidOut_ = false;
    // The window has just been put at its load position: a docked mode docks it again.
    mode_ = -1;
    SetWindowMode(settings_.WindowStatus);
    SetHideWhenFullScreen(settings_.HideApp);
}

void TWindowModes::SetWindowMode(int mode) {
    // Any number outside 0..8 becomes normal: 9 or -1 gives mode 2.
    if (mode < kModeOnTop || mode > kModeDockRight) mode = kModeNormal;
    // Taken before the switch, because both leaving auto-hide and docking overwrite
    // autoHideInForce_.
    const bool wasAutoHide = autoHideInForce_;
    const DockEdge edge = DockEdgeOfMode(mode);
    const bool same = mode == mode_;
    bool apply = true;
    auto leaveAutoHide = [&] {
        // Only a window that was auto-hiding is moved, and it goes to (0,0).
        if (wasAutoHide) Move({0, 0});
        autoHideInForce_ = false;
        slidOut_ = false;
    };
    const bool absOnTop = mode == kModeAbsOnTop;
    switch (mode) {
    // These three modes are applied every time, even when the mode is unchanged.
    case kModeOnTop:
    case kModeAbsOnTop:
    case kModeNormal:
        leaveAutoHide();
        // A fresh set of hints, so no dock kind, reserved strip or all-workspaces flag carries
        // over from the mode before.
        hints_ = {};
        hints_.Layer = mode == kModeNormal ? WindowLayer::Normal : WindowLayer::Above;
        break;
    case kModePinned:
    case kModePinnedCompat:
        // When the same pinned mode is set again, nothing is applied. The timers are still set,
        // and the mode is still saved.
        if (same) {
            apply = false;
            break;
        }
        leaveAutoHide();
        hints_ = {};
        // Both pinned modes sit below other windows on every workspace; only kModePinned uses the
        // desktop kind.
        hints_.Kind = mode == kModePinned ? WindowKind::Desktop : WindowKind::Normal;
        hints_.Layer = WindowLayer::Below;
        hints_.AllWorkspaces = true;
        break;
    default: {
        // The same docked mode is skipped unless SetAutoHide or OnScreensChanged set reDock_ to
        // force a new placement.
        if (same && !reDock_) {
            apply = false;
            break;
        }
        const bool autoHide = settings_.AutoHide;
        const ScreenRect window = WindowRect();
        const ScreenPoint cursor = host_ ? host_->CursorPosition() : ScreenPoint{};
        // The bar docks on the monitor under the cursor, inside that monitor's work area.
        const ScreenRect workArea = host_ ? host_->WorkAreaAt(cursor) : ScreenRect{};
        const ScreenRect screen = host_ ? host_->VirtualScreen() : ScreenRect{};
        const DockPlacement place = PlaceDocked(edge, window, workArea, screen, autoHide);
        hints_ = {};
        hints_.Kind = WindowKind::Dock;
        hints_.AllWorkspaces = true;
        // An auto-hiding bar sits above other windows and reserves no strip. hidePending_ lets the
        // next tick slide it out.
        if (autoHide) {
            hints_.Layer = WindowLayer::Above;
            autoHideInForce_ = true;
            hidePending_ = true;
        } else {
            hints_.Layer = WindowLayer::Below;
            hints_.Reserved = place.Reserved;
            hints_.ReservedEdge = int(edge);
            autoHideInForce_ = false;
        }
        slidOut_ = false;
        // The manager learns the bar's kind before it moves, so the strip is ready for it.
        Apply();
        Move(place.Position);
        // Already applied before the move, so the shared apply below is skipped.
        apply = false;
        break;
    }
    }
    if (apply) Apply();
    if (host_) {
        // A host that reports stacking calls OnStackingChanged instead, so no polling timer is
        // needed.
        if (absOnTop && !host_->ReportsStacking())
            host_->StartTimer(ClientTimer::AbsOnTop, kAbsOnTopPeriod);
        else
            host_->StopTimer(ClientTimer::AbsOnTop);
        // The auto-hide tick runs only while there is something to slide.
        if (autoHideInForce_)
            host_->StartTimer(ClientTimer::AppBarAutoHide, kAutoHidePeriod);
        else
            host_->StopTimer(ClientTimer::AppBarAutoHide);
    }
    // The mode is stored and saved even when nothing was applied.
    mode_ = mode;
    settings_.WindowStatus = mode;
    if (hooks_.Save) hooks_.Save();
}

void TWindowModes::SetClickThrough(bool on) {
    settings_.ClickThrough = on;
    // Before the first apply only the setting changes; ApplyStored applies it later.
    if (applied_) Apply();
}

void TWindowModes::SetAutoHide(bool on) {
    settings_.AutoHide = on;
    // When the bar is not docked, only the setting is kept.
    if (Edge() == DockEdge::None) return;
    autoHideInForce_ = on;
    // Switching auto-hide off only clears the flag: ticks and mouse events stop sliding, and the
    // hints and position stay as they are.
    if (!on) return;
    reDock_ = true;
    SetWindowMode(mode_);
    reDock_ = false;
}

void TWindowModes::SetHideWhenFullScreen(bool on) {
    settings_.HideApp = on;
    // The host's watch is started or stopped only on a real change.
    if (on != watching_ && host_) host_->WatchFullScreen(on);
    watching_ = on;
    // Turning the option off brings back a window that was hidden for a full-screen application.
    if (!on && hiddenForFullScreen_) OnFullScreenChanged(false);
}

void TWindowModes::SlideDocked(bool show) {
    const DockEdge edge = Edge();
    if (!host_ || edge == DockEdge::None) return;
    // The refresh timer is held for the whole slide and let go at the end.
    if (hooks_.HoldRefresh) hooks_.HoldRefresh(true);
    const ScreenRect r = WindowRect();
    for (const ScreenPoint& p : SlideSteps(edge, {r.Left, r.Top}, {r.Width(), r.Height()}, show)) {
        Move(p);
        // The pending hide is cleared from the first step on, and again after the loop in case
        // there were no steps.
        if (!show) hidePending_ = false;
        if (hooks_.Sleep) hooks_.Sleep(kSlideStepMs);
    }
    if (!show) hidePending_ = false;
    // Once slid out and no longer pending, the next mouse enter shows the bar again.
    slidOut_ = !show;
    if (hooks_.HoldRefresh) hooks_.HoldRefresh(false);
}

ScreenPoint TWindowModes::ProposePosition(ScreenPoint proposed) const {
    // A docked window, or one with both snap options off, keeps the proposed point.
    if (!host_ || Edge() != DockEdge::None) return proposed;
    if (!settings_.SnapToEdge && !settings_.SnapToClients) return proposed;
    const ScreenSize size = host_->WindowSize();
    const ScreenRect workArea = host_->WorkAreaAt(host_->CursorPosition());
    const std::vector<ScreenRect> others =
        settings_.SnapToClients ? host_->OtherClients() : std::vector<ScreenRect>{};
    return SnapPosition(proposed, size, size, workArea, others,
                        {settings_.SnapToEdge, settings_.SnapToClients});
}

ScreenPoint TWindowModes::LoadPlace(ScreenPoint designed, bool haveStored,
                                    ScreenPoint stored) const {
    LoadPosition in;
    in.UseDesignedPosition = settings_.UseDesignedPosition;
    in.Designed = designed;
    in.VirtualOrigin = host_ ? host_->VirtualScreenOrigin() : ScreenPoint{};
    in.HaveStored = haveStored;
    in.Stored = stored;
    const ScreenPoint p = PositionAtLoad(in);
    if (!host_) return p;
    const ScreenSize s = host_->WindowSize();
    // Width and height are at least 1, so a window of size 0x0 at (10,10) is checked as
    // {10,10,11,11}.
    return BringOnScreen({p.X, p.Y, p.X + std::max(s.Width, 1), p.Y + std::max(s.Height, 1)},
                         host_->Monitors());
}

void TWindowModes::OnStackingChanged() {
    OnAbsOnTopTick();
}

void TWindowModes::OnAbsOnTopTick() {
    // A raise makes the window manager restack and tell every client so: only when needed.
    if (mode_ == kModeAbsOnTop && host_ && !host_->AboveOthers()) host_->RaiseWindow();
}

void TWindowModes::OnAutoHideTick() {
    // The tick slides the bar out only when a hide is pending and the bar is still shown.
    if (autoHideInForce_ && hidePending_ && !slidOut_) SlideDocked(false);
}

void TWindowModes::OnMouseEnter() {
    if (!autoHideInForce_) return;
    // The bar slides back only when it is fully out and the slide-out has cleared hidePending_.
    if (slidOut_ && !hidePending_) SlideDocked(true);
    // The mouse is on the shown bar: it stays until the mouse leaves again.
    else if (!slidOut_)
        hidePending_ = false;
}

void TWindowModes::OnMouseLeave() {
    // Leaving marks a hide as pending, and the next auto-hide tick slides the bar out.
    if (autoHideInForce_) hidePending_ = true;
}

void TWindowModes::OnFullScreenChanged(bool fullScreen) {
    // A window the user hid is neither hidden nor shown here.
    if (!host_ || HiddenByUser) return;
    if (fullScreen && settings_.HideApp) {
        // Only a visible window is hidden and marked, so a window already hidden never gets shown
        // later by this code.
        if (host_->IsVisible()) {
            hiddenForFullScreen_ = true;
            host_->SetVisible(false);
        }
    } else if (hiddenForFullScreen_) {
        hiddenForFullScreen_ = false;
        host_->SetVisible(true);
        host_->RaiseWindow();
    }
}

void TWindowModes::OnScreensChanged() {
    if (!host_) return;
    // A docked bar is docked again; a floating window is brought back onto a monitor and saved
    // only when it actually moved.
    if (Edge() != DockEdge::None) {
        // The edges moved with the monitors: dock again on the new ones.
        reDock_ = true;
        SetWindowMode(mode_);
        reDock_ = false;
        return;
    }
    const ScreenRect r = WindowRect();
    const ScreenPoint p = BringOnScreen(r, host_->Monitors());
    if (p.X != r.Left || p.Y != r.Top) {
        Move(p);
        if (hooks_.Save) hooks_.Save();
    }
}

} // namespace vantorel
