#pragma once
// The client window on an X11 desktop: a frameless, translucent Qt tool window (no taskbar
// button) that shows the premultiplied frame and turns Qt's input into the client's events.
#include <QImage>
#include <QPoint>

#include <memory>

#include "desktop/HotKeys.h"
#include "desktop/QtHostBase.h"
#include "desktop/X11Presenter.h"

namespace vantorel {

class X11WindowModes;

class DesktopWindow : public QtHostBase {
    Q_OBJECT
public:
    explicit DesktopWindow(const std::string& instanceName);
    ~DesktopWindow() override;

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
    void SetHandCursor(bool hand) override;
    void ApplyModeHints(const WindowModeHints& hints) override;
    void MoveWindow(int left, int top) override;
    ScreenSize WindowSize() const override;
    void RaiseWindow() override;
    bool AboveOthers() const override;
    bool ReportsStacking() const override;
    ScreenRect WorkAreaAt(ScreenPoint point) const override;
    ScreenRect VirtualScreen() const override;
    std::vector<ScreenRect> Monitors() const override;
    std::vector<ScreenRect> OtherClients() const override;
    void WatchFullScreen(bool on) override;

protected:
    void FlushDisplay() override;
    void ConfigOpened() override;
    void ConfigClosing() override;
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
    // Moving the window ourselves works with and without a window manager.
    bool dragging_ = false;
    QPoint dragOffset_;
    std::unique_ptr<X11WindowModes> modes_;
    // The other clients as they stood when a drag began (read once, not at every move).
    std::vector<ScreenRect> dragOthers_;
    std::unique_ptr<HotKeys> hotKeys_;
    HotKeyValues hotKeyValues_{};
};

// Whether a compositing manager runs on the display (translucency needs one).
bool CompositorRunning();


}  // namespace vantorel
