/*
 * Shows the client in a frameless translucent Qt window and turns Qt's mouse, wheel, key, drop and
 * close events into client calls. On X11 Qt paints nothing: each frame goes to an X11Presenter
 * made for the current native window, and paintEvent resends exposed rectangles. Elsewhere each
 * frame is copied into image_, premultiplied and painted by Qt. Hot keys are grabbed between
 * ConfigOpened and ConfigClosing, and their actions are deferred onto the client; stacking, full
 * screen and the other clients' rectangles come from X11WindowModes.
 */
#include "desktop/DesktopWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

#include "client/WindowGeometry.h"
#include "desktop/X11WindowModes.h"
#include "graphics/Bitmap32.h"
#include "graphics/Blend.h"
#include "inputs/KeyName.h"

namespace vantorel {

namespace {

// Any other button becomes Left, so the mouse handlers test Handled first.
MouseButton ToButton(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Left;
    }
}

bool Handled(Qt::MouseButton b) {
    return b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton;
}

}  // namespace

DesktopWindow::DesktopWindow(const std::string& instanceName) : QtHostBase(instanceName) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // x11_ holds only when Qt runs on xcb and exposes its X11 interface; it chooses between the
    // presenter path and the QImage path throughout.
    x11_ = QGuiApplication::platformName() == QLatin1String("xcb") &&
           qApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
    // Qt keeps no backing store for a window it does not paint.
    if (x11_) setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // The callbacks drop reports once closed_ is set, so none reach a client that has closed.
    modes_ = std::make_unique<X11WindowModes>(
        this, [this](bool fullScreen) { if (!closed_) client_->Modes.OnFullScreenChanged(fullScreen); },
        [this] { if (!closed_) client_->Modes.OnScreensChanged(); },
        [this] { if (!closed_) client_->Modes.OnStackingChanged(); });
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without Qt's xcb connection neither hot keys nor the idle flush are set up, and hotKeys_
    // stays null, which ConfigOpened and ConfigClosing test.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        hotKeys_ = std::make_unique<HotKeys>(connection, [this](uint32_t value) {
            // Every match acts, in order, once the client is free; a reload re-grabs the keys,
            // so the values are taken now.
            const HotKeyValues values = hotKeyValues_;
            for (int index : HotKeyMatches(values, value))
                client_->Defer([this, index] {
                    RunHotKeyAction(index, *client_, *messages_, [] {
                        // At once: no fade, no saving.
                        fflush(nullptr);
                        std::_Exit(0);
                    });
                });
        });
        qApp->installNativeEventFilter(hotKeys_.get());
        // Qt sends its X requests when X events come in, not when it waits. With the frame
        // going past the backing store, a window request made from a timer (the enforced
        // on-top raise, a slide step) could sit in the buffer until the next event.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                             [connection] { xcb_flush(connection); });
    }
    CreateTray();
}

void DesktopWindow::ConfigOpened() {
    if (!hotKeys_) return;
    // Key names in the project become key codes on the same connection the grabs use; the parsed
    // values are kept for the hot key callback to match against.
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x ? x->connection() : nullptr;
    hotKeyValues_ = ParseHotKeys(client_->Project, [c](const std::string& name) { return X11KeyCode(c, name); });
    hotKeys_->Register(hotKeyValues_);
}

void DesktopWindow::ConfigClosing() {
    // The values are emptied as well, so a key event that still arrives is matched against
    // nothing.
    if (hotKeys_) hotKeys_->UnregisterAll();
    hotKeyValues_ = {};
}

void DesktopWindow::FlushDisplay() {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* connection = x11->connection()) xcb_flush(connection);
}

// The modes watcher and the hot key filter go before the client is released, so no callback
// reaches it; the presenter goes last, after printing its counters when VANTOREL_PRESENT_STATS is
// set.
DesktopWindow::~DesktopWindow() {
    modes_.reset();
    if (hotKeys_) qApp->removeNativeEventFilter(hotKeys_.get());
    hotKeys_.reset();
    ReleaseClient();
    if (presenter_ && getenv("VANTOREL_PRESENT_STATS")) {
        const X11Presenter::TStats& s = presenter_->Stats();
        fprintf(stderr,
                "vantorel: %llu frames presented, %llu sent (%s): %llu requests, %llu bytes on "
                "the connection, %llu pixel bytes\n",
                (unsigned long long)s.Presents, (unsigned long long)s.FramesSent,
                presenter_->UsesSharedMemory() ? "shared memory" : "image requests",
                (unsigned long long)s.Requests, (unsigned long long)s.RequestBytes,
                (unsigned long long)s.PixelBytes);
    }
    presenter_.reset();
}

bool DesktopWindow::EnsurePresenter() {
    const xcb_window_t id = xcb_window_t(winId());
    // A presenter is bound to one native window; when winId gives another id a new presenter is
    // made for it.
    if (presenter_ && presenter_->Window() == id) return true;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // The depth is asked from the server in a round trip; if the query fails, false is returned
    // and no presenter is made.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry) return false;
    const uint8_t depth = geometry->depth;
    free(geometry);
    presenter_ = std::make_unique<X11Presenter>(connection, id, depth,
                                                !getenv("VANTOREL_NO_SHM"));
    return true;
}

void DesktopWindow::Present(const TBitmap32& frame, int constantAlpha) {
    // Window opacity is set only when the constant alpha changes, not once per frame.
    if (constantAlpha != opacity_) {
        opacity_ = constantAlpha;
        setWindowOpacity(constantAlpha / 255.0);
    }
    if (x11_) {
        // An unmapped window keeps no pixels: showing it exposes all of it.
        if (!isVisible()) {
            if (presenter_) presenter_->Forget();
            return;
        }
        if (EnsurePresenter()) {
            presenter_->Present(frame.Bits(), frame.Width(), frame.Height(), frame.Damage());
            return;
        }
    }
    // The frame's words are 0xAARRGGBB, the layout of QImage's ARGB32; premultiplied here
    // with the client's own rounding.
    if (image_.width() != frame.Width() || image_.height() != frame.Height())
        image_ = QImage(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    // Each row is copied as it is, then premultiplied in place: a half-transparent white
    // 0x80FFFFFF becomes about 0x80808080, its low bits following the client's rounding.
    for (int y = 0; y < frame.Height(); ++y) {
        auto* line = reinterpret_cast<TColor32*>(image_.scanLine(y));
        memcpy(line, frame.ScanLine(y), size_t(frame.Width()) * 4);
        PremultiplyLine(line, size_t(frame.Width()));
    }
    // repaint paints at once, so the frame is on screen when Present returns.
    repaint();
}

QPaintEngine* DesktopWindow::paintEngine() const {
    // No paint engine on X11 goes with WA_PaintOnScreen: Qt keeps no backing store there, and
    // paintEvent never opens a painter on that path.
    return x11_ ? nullptr : QWidget::paintEngine();
}

void DesktopWindow::paintEvent(QPaintEvent* event) {
    if (x11_) {
        // The server lost part of the window: send it again.
        const QRect r = event->rect();
        // The exposed area is resent from the client's current frame, with Qt's inclusive right
        // and bottom turned into exclusive edges: a 10x10 exposure at (0,0) has right() 9 and is
        // sent as {0, 0, 10, 10}.
        const TBitmap32& frame = client_->Frame;
        if (presenter_)
            presenter_->Repaint(frame.Bits(), frame.Width(), frame.Height(),
                                {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return;
    }
    QPainter p(this);
    // Source mode with a transparent fill clears old pixels instead of blending the new image over
    // them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
}

void DesktopWindow::SetVisible(bool visible) {
    setVisible(visible);
    if (tray_) tray_->WindowVisibilityChanged(visible);
}
bool DesktopWindow::IsVisible() const { return isVisible(); }

void DesktopWindow::SetGeometry(int left, int top, int width, int height) {
    // A width or height of 0 or less becomes 1; a fixed size keeps the window from being resized.
    setFixedSize(std::max(width, 1), std::max(height, 1));
    move(left, top);
}

ScreenPoint DesktopWindow::WindowPosition() const { return {x(), y()}; }

ScreenPoint DesktopWindow::CursorPosition() const {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

ScreenPoint DesktopWindow::VirtualScreenOrigin() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->virtualGeometry();
    return {r.left(), r.top()};
}

void DesktopWindow::ApplyModeHints(const WindowModeHints& hints) {
    if (modes_) modes_->Apply(hints);
}

void DesktopWindow::MoveWindow(int left, int top) { move(left, top); }

ScreenSize DesktopWindow::WindowSize() const { return {width(), height()}; }

void DesktopWindow::RaiseWindow() { raise(); }

bool DesktopWindow::AboveOthers() const { return modes_ && modes_->TopOfStacking(); }
bool DesktopWindow::ReportsStacking() const { return modes_ && modes_->KeepsStacking(); }

namespace {

// The exclusive right and bottom edges come from left plus width: a 1920-wide screen at x 0 spans
// 0 to 1920.
ScreenRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

ScreenRect DesktopWindow::WorkAreaAt(ScreenPoint point) const {
    // The monitor nearest to the point, then its area without panels and bars.
    std::vector<ScreenRect> monitors;
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) monitors.push_back(ToRect(screen->geometry()));
    // Screens are matched back by geometry; if none equals the chosen rectangle, for example when
    // there are no screens at all, the virtual screen is returned.
    const ScreenRect nearest = NearestMonitor(point, monitors);
    for (QScreen* screen : screens)
        if (ToRect(screen->geometry()) == nearest) return ToRect(screen->availableGeometry());
    return VirtualScreen();
}

ScreenRect DesktopWindow::VirtualScreen() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->virtualGeometry()) : ScreenRect{0, 0, width(), height()};
}

std::vector<ScreenRect> DesktopWindow::Monitors() const {
    std::vector<ScreenRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) monitors.push_back(ToRect(screen->geometry()));
    return monitors;
}

std::vector<ScreenRect> DesktopWindow::OtherClients() const {
    // During a drag, the list read when the drag began is returned, so snapping sees the same
    // rectangles at every move.
    if (dragging_) return dragOthers_;
    return modes_ ? modes_->OtherClients() : std::vector<ScreenRect>{};
}

void DesktopWindow::WatchFullScreen(bool on) {
    if (modes_) modes_->WatchFullScreen(on);
}

void DesktopWindow::SetCapture(bool capture) {
    if (capture) grabMouse();
    else releaseMouse();
}

void DesktopWindow::BeginWindowDrag(ScreenPoint pressed) {
    // Other clients are read only when snapping to them is on. The offset keeps the pressed point
    // under the cursor: a press at (500,300) on a window at (400,250) gives (100,50).
    dragOthers_ = client_->Settings.SnapToClients && modes_ ? modes_->OtherClients() : std::vector<ScreenRect>{};
    dragging_ = true;
    dragOffset_ = QPoint(pressed.X, pressed.Y) - pos();
    // The grab keeps move and release events coming while the cursor is outside the window.
    grabMouse();
}

void DesktopWindow::SetHandCursor(bool hand) {
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DesktopWindow::mousePressEvent(QMouseEvent* e) {
    if (!Handled(e->button())) return;
    const QPoint p = e->position().toPoint();
    client_->OnMousePress(ToButton(e->button()), p.x(), p.y());
}

void DesktopWindow::mouseReleaseEvent(QMouseEvent* e) {
    // A left release ends a drag and is not passed on as an ordinary release.
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        releaseMouse();
        client_->OnWindowDragEnd();
        return;
    }
    if (!Handled(e->button())) return;
    const QPoint p = e->position().toPoint();
    client_->OnMouseRelease(ToButton(e->button()), p.x(), p.y());
}

void DesktopWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    if (Handled(e->button())) client_->OnDoubleClick(ToButton(e->button()));
}

void DesktopWindow::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        const QPoint to = e->globalPosition().toPoint() - dragOffset_;
        // The wanted position goes through the client's modes, which may snap it, before the
        // window moves.
        const ScreenPoint snapped = client_->Modes.ProposePosition({to.x(), to.y()});
        move(snapped.X, snapped.Y);
        return;
    }
    const QPoint p = e->position().toPoint();
    client_->OnMouseMove(p.x(), p.y());
}

void DesktopWindow::enterEvent(QEnterEvent*) { client_->OnMouseEnter(); }
void DesktopWindow::leaveEvent(QEvent*) { client_->OnMouseLeave(); }

void DesktopWindow::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    // Only the direction is passed on: true for a positive delta, false for a negative one, and a
    // purely horizontal scroll (dy 0) is ignored.
    if (dy != 0) client_->OnWheel(dy > 0);
}

void DesktopWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    // The key name comes from the native keysym, with the typed text alongside; Shift, Ctrl and
    // Alt are added by KeyEventText.
    std::string name = KeyName(VirtualKeyFromKeysym(e->nativeVirtualKey()), e->text().toStdString());
    client_->OnKey(KeyEventText(m & Qt::ShiftModifier, m & Qt::ControlModifier,
                                m & Qt::AltModifier, name));
}

void DesktopWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry URLs are accepted.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void DesktopWindow::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    // URLs that are not local files are skipped, so the client may get an empty list along with
    // the drop point.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    const QPoint p = e->position().toPoint();
    e->acceptProposedAction();
    client_->OnFilesDropped(paths, p.x(), p.y());
}

void DesktopWindow::closeEvent(QCloseEvent* e) {
    // The window manager's close: the ordinary close, once the client is free.
    if (!closed_) client_->RequestClose();
    // The close is always accepted; shutting down is left to the client's RequestClose, and once
    // closed_ is set nothing is asked of it.
    e->accept();
}

bool CompositorRunning() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return true;  // not X11: nothing to say
    int screen = 0;
    // The screen number follows the last dot after the colon: ":0.1" gives screen 1, while ":0",
    // or a host name with dots before ":0", gives 0.
    if (const char* display = getenv("DISPLAY")) {
        const char* dot = strrchr(display, '.');
        const char* colon = strrchr(display, ':');
        if (dot && colon && dot > colon) screen = atoi(dot + 1);
    }
    // A running compositing manager owns the selection _NET_WM_CM_S followed by the screen number;
    // an owner other than none means one runs.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    // If the atom cannot be interned, the answer is yes, so no warning is printed.
    if (!atom) return true;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return running;
}

}  // namespace vantorel
