#pragma once
// What the client's logic needs of a window. The desktop implements it with Qt; the renderer
// and the tests keep it in memory.
#include <functional>
#include <string>
#include <vector>

namespace vantorel {

class TBitmap32;

struct ScreenPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Right and bottom are exclusive.
struct ScreenRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const ScreenRect&) const = default;
};

// Where a window mode puts the window among the others.
enum class WindowLayer { Normal, Above, Below };
enum class WindowKind { Normal, Dock, Desktop };

// What a window mode asks of the window manager, applied by the host as a whole.
struct WindowModeHints {
    WindowKind Kind = WindowKind::Normal;
    WindowLayer Layer = WindowLayer::Normal;
    bool AllWorkspaces = false;  // pinned and docked windows show on every workspace
    ScreenRect Reserved;         // a docked bar's strip that maximised windows leave free
    int ReservedEdge = 0;        // 0 none, 1 top, 2 bottom, 3 left, 4 right
    bool ClickThrough = false;
    bool operator==(const WindowModeHints&) const = default;
};

enum class ClientTimer { Update, Slow, Save, Input, AbsOnTop, AppBarAutoHide };
inline constexpr int kClientTimerCount = 6;

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Shows `frame` (straight alpha) with a constant alpha over its per-pixel alpha. The host
    // premultiplies what it shows, so the client keeps one frame, not two. `frame` stays as
    // it is until the next Present; the host may read it again to redraw what it lost.
    virtual void Present(const TBitmap32& frame, int constantAlpha) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetGeometry(int left, int top, int width, int height) = 0;
    virtual ScreenPoint WindowPosition() const = 0;  // top-left, screen coordinates
    virtual ScreenPoint CursorPosition() const = 0;  // screen coordinates
    // The virtual screen's top-left (all displays together).
    virtual ScreenPoint VirtualScreenOrigin() const { return {}; }
    virtual void SetCapture(bool capture) = 0;
    // Lets the user move the window with the mouse, which was pressed at `pressed` (screen
    // coordinates); the host calls back OnWindowDragEnd.
    virtual void BeginWindowDrag(ScreenPoint pressed) = 0;
    virtual void StartTimer(ClientTimer timer, int periodMs) = 0;
    virtual void StopTimer(ClientTimer timer) = 0;
    // Blocks the window's thread (fades); an in-memory host just advances its clock.
    virtual void Sleep(int ms) = 0;
    virtual void SetHandCursor(bool hand) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Error dialog with Abort and Ignore; true for Abort.
    virtual bool ErrorDialog(const std::string& text) = 0;
    virtual void Balloon(const std::string& title, const std::string& text, bool error) = 0;
    // Tells the user something that needs no tray: a desktop notification or a message box,
    // and standard error.
    virtual void Notice(const std::string& title, const std::string& text) = 0;
    // Runs `task` from the event loop once the current event has been handled.
    virtual void Post(std::function<void()> task) = 0;
    // Ends the program's event loop (Abort in the error dialog, exit).
    virtual void Quit() = 0;

    // Window modes. The defaults stand for a host without a window manager.
    virtual void ApplyModeHints(const WindowModeHints&) {}
    virtual void MoveWindow(int left, int top) {
        const ScreenSize s = WindowSize();
        SetGeometry(left, top, s.Width, s.Height);
    }
    virtual ScreenSize WindowSize() const { return {}; }
    // Puts the window on top of its layer again without activating it.
    virtual void RaiseWindow() {}
    // Whether the window is known to stand above every other window already; false when the
    // host cannot tell.
    virtual bool AboveOthers() const { return false; }
    // Whether the host calls TWindowModes::OnStackingChanged when another window may have come
    // above this one; otherwise enforced on top looks every half second.
    virtual bool ReportsStacking() const { return false; }
    // The work area (without panels and bars) of the monitor nearest to `point`.
    virtual ScreenRect WorkAreaAt(ScreenPoint) const { return {0, 0, 1 << 16, 1 << 16}; }
    virtual ScreenRect VirtualScreen() const { return {0, 0, 1 << 16, 1 << 16}; }
    virtual std::vector<ScreenRect> Monitors() const { return {}; }
    // The rectangles of the other client windows, for snapping.
    virtual std::vector<ScreenRect> OtherClients() const { return {}; }
    // Starts or stops telling the client (OnFullScreenChanged) when another application goes
    // full screen or leaves it.
    virtual void WatchFullScreen(bool) {}
    // Calls `ready` from the event loop while `fd` is readable, until UnwatchFd.
    virtual void WatchFd(int /*fd*/, std::function<void()> /*ready*/) {}
    virtual void UnwatchFd(int /*fd*/) {}
};

}  // namespace vantorel
