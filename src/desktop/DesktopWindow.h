#pragma once
// The client window on the desktop: a frameless, translucent Qt tool window (no taskbar
// button) that shows the premultiplied frame and turns Qt's input into the client's events.
#include <QImage>
#include <QMessageBox>
#include <QPoint>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

#include "client/ClientMessages.h"
#include "client/ClientWindow.h"
#include "client/InstanceStart.h"
#include "client/WindowHost.h"
#include "desktop/HotKeys.h"
#include "desktop/MbmLink.h"
#include "desktop/ToolTipWindows.h"
#include "desktop/X11Presenter.h"
#include "desktop/TrayIcon.h"

namespace vantorel {

class X11WindowModes;

class DesktopWindow : public QWidget, public WindowHost {
    Q_OBJECT
public:
    explicit DesktopWindow(const std::string& instanceName);
    ~DesktopWindow() override;

    TClientWindow& Client() { return *client_; }
    TClientMessages& Messages() { return *messages_; }
    TrayIcon* Tray() { return tray_.get(); }
    // Commands from other processes; they wait while a fade or the error box holds the client.
    void SetChannel(InstanceChannel* channel) { channel_ = channel; }
    void ServeCommands();
    // SIGTERM and the like: close the ordinary way, even from inside the error box.
    void RequestQuit();
    bool Closed() const { return closed_; }

    // WindowHost
    void Present(const TBitmap32& frame, int constantAlpha) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override;
    void SetGeometry(int left, int top, int width, int height) override;
    ScreenPoint WindowPosition() const override;
    ScreenPoint CursorPosition() const override;
    ScreenPoint VirtualScreenOrigin() const override;
    void SetCapture(bool capture) override;
    void BeginWindowDrag(ScreenPoint pressed) override;
    void StartTimer(ClientTimer timer, int periodMs) override;
    void StopTimer(ClientTimer timer) override;
    void Sleep(int ms) override;
    void SetHandCursor(bool hand) override;
    void SetCaption(const std::string& caption) override;
    bool ErrorDialog(const std::string& text) override;
    void Balloon(const std::string& title, const std::string& text, bool error) override;
    void Notice(const std::string& title, const std::string& text) override;
    void Post(std::function<void()> task) override;
    void Quit() override;
    void ApplyModeHints(const WindowModeHints& hints) override;
    void MoveWindow(int left, int top) override;
    ScreenSize WindowSize() const override;
    void RaiseWindow() override;
    ScreenRect WorkAreaAt(ScreenPoint point) const override;
    ScreenRect VirtualScreen() const override;
    std::vector<ScreenRect> Monitors() const override;
    std::vector<ScreenRect> OtherClients() const override;
    void WatchFullScreen(bool on) override;
    void WatchFd(int fd, std::function<void()> ready) override;
    void UnwatchFd(int fd) override;

protected:
    QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool EnsurePresenter();

    // On X11 the frame goes to the server by itself (X11Presenter), past Qt's backing store;
    // elsewhere Qt paints image_.
    bool x11_ = false;
    std::unique_ptr<X11Presenter> presenter_;
    int opacity_ = 255;
    QImage image_;
    std::map<ClientTimer, std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<TClientWindow> client_;
    std::unique_ptr<ToolTipWindows> toolTips_;
    std::unique_ptr<TClientMessages> messages_;
    // Moving the window ourselves works with and without a window manager.
    bool dragging_ = false;
    QPoint dragOffset_;
    bool closed_ = false;
    InstanceChannel* channel_ = nullptr;
    bool serveDeferred_ = false;
    QMessageBox* errorBox_ = nullptr;
    std::unique_ptr<X11WindowModes> modes_;
    // The other clients as they stood when a drag began (read once, not at every move).
    std::vector<ScreenRect> dragOthers_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<HotKeys> hotKeys_;
    std::unique_ptr<MbmLink> mbm_;
    HotKeyValues hotKeyValues_{};
    std::map<int, std::unique_ptr<QSocketNotifier>> fdWatches_;
};

// Whether a compositing manager runs on the display (translucency needs one).
bool CompositorRunning();

// Runs the desktop client of the instance `start` decided on until its window closes; returns
// the exit status.
int RunDesktopClient(int argc, char** argv, InstanceStart::Outcome& start);

}  // namespace vantorel
