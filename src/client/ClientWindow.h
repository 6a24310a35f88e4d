#pragma once
// The client window's logic without a toolkit: opening and closing the instance's config, the
// refresh that composes the frame, pause, fades, the mouse state machine that turns raw input
// into input events for the meters, and the window settings. The window itself is a
// WindowHost.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/RepaintPlan.h"
#include "client/StaticRuns.h"
#include "client/WindowHost.h"
#include "client/WindowModes.h"
#include "graphics/Bitmap32.h"
#include "model/ProjectSettings.h"
#include "model/VanObject.h"

namespace vantorel {

class LineServer;

enum class MouseButton { Left, Right, Middle };

// Per-instance settings kept in the settings store under "Instance " + name.
struct WindowSettings {
    int WindowStatus = 2;
    bool Locked = false;
    bool UseDesignedPosition = true;
    bool ClickThrough = false;
    bool SnapToEdge = false;
    bool SnapToClients = false;
    bool ClientRunOnStartup = false;
    bool HideApp = false;
    bool AutoHide = false;
    bool SortedConfigs = false;
};

// The shortest refresh period: an Interval of 0 would otherwise spin the window's thread.
inline constexpr int kMinUpdateInterval = 25;
// The longest fade: a fade holds the client, so a damaged FadeTime must not stop it for hours.
inline constexpr int kMaxFadeTime = 5000;

// Entries from the host (timers, input, commands) never run inside one another where that
// could free what is in use: while a fade or the error box holds the client, they wait in a
// queue and run in order once it is free; a reload or a close asked for while the client is
// busy (a mouse action waiting for its program) waits until the client is back at its event
// loop.
class TClientWindow {
public:
    // Without a host the client composes frames only (the renderer).
    explicit TClientWindow(WindowHost* host = nullptr, std::string instanceName = "Default");
    ~TClientWindow();
    TClientWindow(const TClientWindow&) = delete;
    TClientWindow& operator=(const TClientWindow&) = delete;

    // Window creation: language, caption, the always-running timers, then OpenConfig.
    void Create();
    void OpenConfig();
    void CloseConfig();
    // Closing for good: fade out (FadeType 2 too), close the config, save.
    void Close();
    // Close, then end the program: at once when the client is free, else when it is.
    void RequestClose();
    // Copy-data: store the config file name and reload, at once when the client is free.
    void ReloadWith(const std::string& configFileName);
    void RequestReload() { reloadPending_ = true; }
    bool ReloadPending() const { return reloadPending_; }
    bool Closed() const { return closed_; }
    // Non-zero when the client ended because it had nothing to show.
    int ExitStatus() const { return exitStatus_; }
    // A new instance started with "hide": the first open leaves the window hidden.
    bool StartHidden = false;

    // True while a fade or the error box holds the client.
    bool Held() const { return holdDepth_ > 0; }
    // Runs `task` once the client is free, after what waits already.
    void Defer(std::function<void()> task);
    // Runs what waits, if the client is free (the host calls it through Post).
    void RunDeferred();

    // Reads the config's options and builds its meters. LoadError (or any error a class
    // raises) ends the load; the meters built so far stay.
    void LoadConfigFile(const std::string& path);
    // Frees the static layer and every meter, first to last.
    void CloseMeters();
    // The static layer (or a clear frame) where meters paint again, then their paints and
    // borders in list order: the meters that would draw what they drew last keep their pixels.
    // `painted`, when given, runs right after each meter's paint, before the next meter's
    // maths can change what it was given; every meter paints then.
    void BuildFrame(const std::function<void(size_t index)>& painted = {});
    // Stores the totals of every network-traffic source.
    void SaveNetworkTotals();
    // redraw: rebuild Frame from the static layer and the meters; then, when present, hand
    // it to the window.
    void Refresh(bool redraw, bool present);
    void SetPaused(bool paused);
    bool Paused() const;
    // startAlpha 0 fades in, 255 fades out.
    void Fade(int startAlpha);
    void OnTimer(ClientTimer timer);
    void SetUpdateInterval(int ms);
    int UpdateInterval() const { return updateInterval_; }
    // The port the config's ServeMeters answers on; 0 when it serves nothing.
    int ServingPort() const;
    // Answers what remote meter requests wait (the host calls it when the server's socket is
    // ready; the refresh timers call it too, to close idle connections).
    void ServeMeterRequests();

    // Raw input from the window; x, y in window coordinates.
    void OnMousePress(MouseButton button, int x, int y);
    void OnMouseRelease(MouseButton button, int x, int y);
    void OnDoubleClick(MouseButton button);
    void OnMouseMove(int x, int y);
    void OnMouseEnter();
    void OnMouseLeave();
    void OnWheel(bool up);
    void OnKey(const std::string& keyText);  // the text of event 5050
    void OnFilesDropped(const std::vector<std::string>& paths, int x, int y);
    void OnWindowDragEnd();

    void LoadWindowSettings();
    void SaveWindowSettings();
    std::string ReadConfigFileName();
    void WriteConfigFileName(const std::string& name);

    const std::string& InstanceName() const { return instanceName_; }
    const std::string& ConfigFileName() const { return configFileName_; }
    const std::string& ConfigPath() const { return configPath_; }
    std::string SettingsKey() const { return "Instance " + instanceName_; }

    TBitmap32 Frame;
    TMeterList Meters;
    ProjectSettings Project;
    WindowSettings Settings;
    std::string HitMeterName;
    // Window modes and their options (declared after Settings, which it keeps).
    TWindowModes Modes;
    // The tray menu's pause mark; hiding from the tray pauses without it.
    bool PauseMark = false;
    // The desktop's part of opening and closing a config (tray hint, hot keys): after every
    // open, and at the start of every close.
    std::function<void()> ConfigOpened;
    std::function<void()> ConfigClosing;

private:
    struct MouseState {
        bool down[3] = {};
        bool upSeen[3] = {};
        bool doubleClick[3] = {};
        bool clickPending[3] = {};
        bool dragged = false;
        uint32_t lastUpTick = 0;
        ScreenPoint pressPos;
    };
    enum Delivery { kToHitMeter, kToHitMeterUnderCursor, kToMeterUnderCursor, kToAll };

    void ResetMouseState();
    bool ClickPending() const;
    void FindMeterUnderCursor();
    bool CursorInRect(const TVanObject& meter) const;
    ScreenPoint CursorInWindow() const;
    // Delivers to the meters chosen; returns the highest result (0, 1 or 2).
    int Deliver(int event, int x, int y, const std::string& text, Delivery to);
    int Dispatch(TVanObject& meter, int event, int x, int y, const std::string& text);
    int DispatchMouseEvent(int event);
    void RefreshBy(int result);
    void HandleError(const std::exception& e);
    // Moves Frame's damage into touched_ and unshown_.
    void AbsorbDamage();
    // Hands Frame to the host with its damage set to what changed since the last present.
    void PresentFrame(int constantAlpha);
    void PlaceWindow();
    void DrawAutoHideEdge();
    void Reload();
    void StartMeterServer();
    void StopMeterServer();
    // Whether the first open found something to show; tells the user what is missing if not.
    bool CheckSomethingToShow();
    // Entry bookkeeping: true when the entry may run now; otherwise `retry` has been queued.
    bool Enter(const std::function<void()>& retry);
    void Leave();
    void PostDrain();
    class Entry;
    friend class Entry;
    // The fade sleep, also lent to the mouse-over input.
    void HoldSleep(int ms);

    WindowHost* host_;
    std::string instanceName_;
    std::string configFileName_;
    std::string configPath_;
    bool reloadPending_ = false;
    bool fadedOnce_ = false;
    bool closing_ = false;
    bool configOpen_ = false;
    // When the code pages touched after a load are given back once more (see OnTimer).
    std::optional<std::chrono::steady_clock::time_point> settleTrimAt_;
    bool dragDelivered_ = false;
    bool closed_ = false;
    bool openedBefore_ = false;  // an open has run before
    bool reloadDeferred_ = false;
    int exitStatus_ = 0;
    int updateInterval_ = 1200;
    MouseState mouse_;
    int depth_ = 0;      // host entries running, nested ones included
    int holdDepth_ = 0;  // fades and error boxes running
    std::deque<std::function<void()>> deferred_;
    bool timerWaiting_[kClientTimerCount] = {};
    bool drainPosted_ = false;
    bool draining_ = false;
    std::function<void(int)> previousInputSleep_;
    bool ownsInputSleep_ = false;
    std::unique_ptr<LineServer> meterServer_;
    // What the null-source meters painted, under every frame.
    TStaticRuns staticRuns_;
    // Frame's pieces drawn over from outside the meters' paints since the last build (an
    // input's paint, the auto-hide edge), and those changed since the host was last given
    // the frame (as TBitmap32::Damage gives them).
    TBitmap32::TDamageBits touched_, unshown_, scratch_;
    // Which meters paint in a frame, and what each knew of what it would draw.
    TRepaintPlan plan_;
    std::vector<std::string> keys_;
    std::vector<char> keyed_;
    std::vector<TPixelRect> rects_;
    bool buildWhole_ = false;  // the last frame went wrong somewhere: the next is built whole
};

}  // namespace vantorel
