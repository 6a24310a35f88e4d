#include "desktop/DesktopWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "client/AutostartEntry.h"
#include "client/LanguageTemplate.h"
#include "client/WindowGeometry.h"
#include "desktop/DisplayDpi.h"
#include "desktop/TrayDialogs.h"
#include "desktop/X11WindowModes.h"
#include "platform/Shell.h"
#include "support/InstallFolder.h"
#include "graphics/Bitmap32.h"
#include "graphics/Blend.h"
#include "graphics/Font.h"
#include "inputs/InputHooks.h"
#include "inputs/KeyName.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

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

TrayServices DesktopTrayServices(DesktopWindow& window) {
    TrayServices s;
    s.OpenFolder = [](const std::string& folder) { SystemShell().Open(folder, "", ""); };
    s.EditConfig = [&window] { window.Messages().Message(40009, 0, 0); };
    s.Exit = [&window] { window.Client().RequestClose(); };
    s.RunOnStartup = [&window](bool on) { return SetRunOnStartup(on, window.Client().InstanceName()); };
    s.About = [&window] { ShowAboutBox(&window); };
    s.InstanceManager = [&window] {
        StartInstanceManager(&window, window.Messages(), window.Client().InstanceName());
    };
    s.CheckForUpdates = [&window] { CheckForUpdatesDialog(&window); };
    s.CreateLanguage = [&window] {
        if (window.Tray())
            CreateLanguageFile(InstallFolder() + "Custom.ini", window.Tray()->Model(),
                               window.windowTitle().toStdString());
    };
    s.LanguageChanged = [&window] {
        if (window.Tray()) window.Tray()->WindowVisibilityChanged(window.isVisible());
    };
    return s;
}

}  // namespace

DesktopWindow::DesktopWindow(const std::string& instanceName)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    x11_ = QGuiApplication::platformName() == QLatin1String("xcb") &&
           qApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
    // Qt keeps no backing store for a window it does not paint.
    if (x11_) setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    client_ = std::make_unique<TClientWindow>(this, instanceName);
    toolTips_ = std::make_unique<ToolTipWindows>(this);
    messages_ = std::make_unique<TClientMessages>(*client_, this);
    modes_ = std::make_unique<X11WindowModes>(
        this, [this](bool fullScreen) { if (!closed_) client_->Modes.OnFullScreenChanged(fullScreen); },
        [this] { if (!closed_) client_->Modes.OnScreensChanged(); });
    setWindowIcon(BuiltInIcon());
    tray_ = std::make_unique<TrayIcon>(*this, DesktopTrayServices(*this));
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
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
    mbm_ = std::make_unique<MbmLink>(
        [this](const std::string& title, const std::string& text, bool error) { Balloon(title, text, error); });
    client_->ConfigOpened = [this] {
        if (mbm_) mbm_->ConfigLoaded(client_->Project.LoadMBMStarter);
        if (hotKeys_) {
            auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
            xcb_connection_t* c = x ? x->connection() : nullptr;
            hotKeyValues_ = ParseHotKeys(client_->Project, [c](const std::string& name) { return X11KeyCode(c, name); });
            hotKeys_->Register(hotKeyValues_);
        }
        if (!tray_) return;
        tray_->ConfigLoaded();
        tray_->SetShown(client_->Project.ShowTrayIcon && messages_->TrayIconVisible);
    };
    client_->ConfigClosing = [this] {
        if (hotKeys_) hotKeys_->UnregisterAll();
        hotKeyValues_ = {};
    };
    messages_->TrayIconChanged = [this](bool shown) {
        if (tray_) tray_->SetShown(shown);
    };
    // A mouse action that waits for its program keeps the window responsive.
    SetInputWaitPump([this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !closed_;
    });
}

DesktopWindow::~DesktopWindow() {
    SetInputWaitPump(nullptr);
    modes_.reset();
    if (hotKeys_) qApp->removeNativeEventFilter(hotKeys_.get());
    hotKeys_.reset();
    mbm_.reset();
    tray_.reset();
    timers_.clear();
    client_.reset();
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
    if (presenter_ && presenter_->Window() == id) return true;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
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
    for (int y = 0; y < frame.Height(); ++y) {
        auto* line = reinterpret_cast<TColor32*>(image_.scanLine(y));
        memcpy(line, frame.ScanLine(y), size_t(frame.Width()) * 4);
        PremultiplyLine(line, size_t(frame.Width()));
    }
    repaint();
}

QPaintEngine* DesktopWindow::paintEngine() const {
    return x11_ ? nullptr : QWidget::paintEngine();
}

void DesktopWindow::paintEvent(QPaintEvent* event) {
    if (x11_) {
        // The server lost part of the window: send it again.
        const QRect r = event->rect();
        const TBitmap32& frame = client_->Frame;
        if (presenter_)
            presenter_->Repaint(frame.Bits(), frame.Width(), frame.Height(),
                                {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return;
    }
    QPainter p(this);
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

namespace {

ScreenRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

ScreenRect DesktopWindow::WorkAreaAt(ScreenPoint point) const {
    // The monitor nearest to the point, then its area without panels and bars.
    std::vector<ScreenRect> monitors;
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) monitors.push_back(ToRect(screen->geometry()));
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
    if (dragging_) return dragOthers_;
    return modes_ ? modes_->OtherClients() : std::vector<ScreenRect>{};
}

void DesktopWindow::WatchFullScreen(bool on) {
    if (modes_) modes_->WatchFullScreen(on);
}

void DesktopWindow::WatchFd(int fd, std::function<void()> ready) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                     [ready = std::move(ready)] { ready(); });
    fdWatches_[fd] = std::move(notifier);
}

void DesktopWindow::UnwatchFd(int fd) {
    auto it = fdWatches_.find(fd);
    if (it == fdWatches_.end()) return;
    // It may be the notifier whose signal is running now.
    it->second->setEnabled(false);
    it->second.release()->deleteLater();
    fdWatches_.erase(it);
}

void DesktopWindow::SetCapture(bool capture) {
    if (capture) grabMouse();
    else releaseMouse();
}

void DesktopWindow::BeginWindowDrag(ScreenPoint pressed) {
    dragOthers_ = client_->Settings.SnapToClients && modes_ ? modes_->OtherClients() : std::vector<ScreenRect>{};
    dragging_ = true;
    dragOffset_ = QPoint(pressed.X, pressed.Y) - pos();
    grabMouse();
}

void DesktopWindow::StartTimer(ClientTimer timer, int periodMs) {
    auto& t = timers_[timer];
    if (!t) {
        t = std::make_unique<QTimer>(this);
        QObject::connect(t.get(), &QTimer::timeout, this, [this, timer] {
            if (client_) client_->OnTimer(timer);
        });
    }
    t->start(std::max(periodMs, 1));
}

void DesktopWindow::StopTimer(ClientTimer timer) {
    auto it = timers_.find(timer);
    if (it != timers_.end() && it->second) it->second->stop();
}

void DesktopWindow::Sleep(int ms) {
    // The fade holds input, timers and commands (the client queues what comes), but the window
    // must still get its new opacity drawn.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ms > 0) {
        // What the step asked of the window goes out before the thread sleeps.
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* connection = x11->connection()) xcb_flush(connection);
        QThread::msleep(ulong(ms));
    }
}

void DesktopWindow::SetHandCursor(bool hand) {
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DesktopWindow::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

bool DesktopWindow::ErrorDialog(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantorel"), QString::fromStdString(text),
                    QMessageBox::Abort | QMessageBox::Ignore);
    errorBox_ = &box;
    const int answer = box.exec();
    errorBox_ = nullptr;
    return answer == QMessageBox::Abort;
}

void DesktopWindow::Balloon(const std::string& title, const std::string& text, bool error) {
    if (tray_) tray_->Balloon(title, text, error);
    else fprintf(stderr, "vantorel: %s: %s\n", title.c_str(), text.c_str());
}

void DesktopWindow::Notice(const std::string& title, const std::string& text) {
    fprintf(stderr, "vantorel: %s: %s\n", title.c_str(), text.c_str());
    // A desktop notification where a notification service can be reached, else a box.
    const QString notifySend = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
    if (!notifySend.isEmpty() &&
        QProcess::startDetached(notifySend, {QStringLiteral("--app-name=Vantorel"),
                                             QString::fromStdString(title),
                                             QString::fromStdString(text)}))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vantorel"),
                    QString::fromStdString(title + "\n\n" + text), QMessageBox::Ok);
    errorBox_ = &box;
    box.exec();
    errorBox_ = nullptr;
}

void DesktopWindow::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this, [this, task = std::move(task)] {
            if (client_) task();
        },
        Qt::QueuedConnection);
}

void DesktopWindow::Quit() {
    closed_ = true;
    QCoreApplication::exit(0);
}

void DesktopWindow::ServeCommands() {
    if (!channel_ || closed_) return;
    try {
        channel_->HandlePending(*messages_, [this] { return !client_->Held() && !closed_; });
    } catch (const std::exception& e) {
        // The sender has been answered "ERR"; the client goes on.
        fprintf(stderr, "vantorel: a command failed: %s\n", e.what());
    }
    // Held ones go once the fade or the box is over, before anything that came after them.
    if (channel_->HeldRequests() > 0 && !serveDeferred_ && !closed_) {
        serveDeferred_ = true;
        client_->Defer([this] {
            serveDeferred_ = false;
            ServeCommands();
        });
    }
}

void DesktopWindow::RequestQuit() {
    if (closed_) return;
    // Inside the error box (or the notice): answer it with Ignore, so the close that waits
    // for it runs right after.
    if (errorBox_) errorBox_->done(QMessageBox::Ignore);
    client_->RequestClose();
}

void DesktopWindow::mousePressEvent(QMouseEvent* e) {
    if (!Handled(e->button())) return;
    const QPoint p = e->position().toPoint();
    client_->OnMousePress(ToButton(e->button()), p.x(), p.y());
}

void DesktopWindow::mouseReleaseEvent(QMouseEvent* e) {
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
    if (dy != 0) client_->OnWheel(dy > 0);
}

void DesktopWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    std::string name = KeyName(VirtualKeyFromKeysym(e->nativeVirtualKey()), e->text().toStdString());
    client_->OnKey(KeyEventText(m & Qt::ShiftModifier, m & Qt::ControlModifier,
                                m & Qt::AltModifier, name));
}

void DesktopWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void DesktopWindow::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    const QPoint p = e->position().toPoint();
    e->acceptProposedAction();
    client_->OnFilesDropped(paths, p.x(), p.y());
}

void DesktopWindow::closeEvent(QCloseEvent* e) {
    // The window manager's close: the ordinary close, once the client is free.
    if (!closed_) client_->RequestClose();
    e->accept();
}

bool CompositorRunning() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return true;  // not X11: nothing to say
    int screen = 0;
    if (const char* display = getenv("DISPLAY")) {
        const char* dot = strrchr(display, '.');
        const char* colon = strrchr(display, ':');
        if (dot && colon && dot > colon) screen = atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom) return true;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return running;
}

namespace {

int g_quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const char byte = 1;
    (void)!write(g_quitPipe[1], &byte, 1);
}

}  // namespace

int RunDesktopClient(int argc, char** argv, InstanceStart::Outcome& start) {
    // A raster window needs no OpenGL: without this Qt's X11 plugin loads the GL libraries'
    // integration at start. The user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Other clients find this one by its window class.
    QCoreApplication::setApplicationName(QStringLiteral("TClientForm"));
    // The client draws its frame at the display's DPI itself; Qt scaling the window as well
    // would enlarge it twice and blur it.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QApplication app(argc, argv);
    DisplayDpiWatch dpi;
    SetDisplayDpi(dpi.Dpi());
    app.setQuitOnLastWindowClosed(false);
    if (!CompositorRunning())
        fprintf(stderr, "vantorel: no compositing manager runs on this display, so the translucent "
                        "parts of the window show black. Install and start one, for example picom "
                        "or xcompmgr; the window turns translucent as soon as it runs.\n");
    DesktopWindow window(start.WindowInstanceName);
    std::unique_ptr<QSocketNotifier> commands;
    if (start.Channel) {
        window.SetChannel(start.Channel.get());
        commands = std::make_unique<QSocketNotifier>(start.Channel->Fd(), QSocketNotifier::Read);
        QObject::connect(commands.get(), &QSocketNotifier::activated, &window,
                         [&] { window.ServeCommands(); });
    }
    // Logging off or shutting down ends the session's programs with SIGTERM: close the window
    // the ordinary way so the window settings and network totals are saved.
    std::unique_ptr<QSocketNotifier> quitSignal;
    if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        quitSignal = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
        QObject::connect(quitSignal.get(), &QSocketNotifier::activated, &window, [&] {
            char byte;
            while (read(g_quitPipe[0], &byte, 1) > 0) {
            }
            window.RequestQuit();
        });
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    std::unique_ptr<QSocketNotifier> dpiChanges;
    if (dpi.Fd() >= 0) {
        dpiChanges = std::make_unique<QSocketNotifier>(dpi.Fd(), QSocketNotifier::Read);
        QObject::connect(dpiChanges.get(), &QSocketNotifier::activated, &window, [&] {
            if (!dpi.HandleEvents()) return;
            SetDisplayDpi(dpi.Dpi());
            window.Client().RequestReload();  // every length of the layout follows
        });
    }
    window.Client().StartHidden = start.StartHidden;
    window.Client().Create();
    for (const auto& message : start.InitialMessages) {
        if (window.Closed()) break;
        InstanceChannel::Deliver(window.Messages(), message);
    }
    // Ended before the event loop (nothing to show, Abort in the error box).
    const int status = window.Closed() ? 0 : app.exec();
    commands.reset();
    window.SetChannel(nullptr);
    return window.Client().ExitStatus() ? window.Client().ExitStatus() : status;
}

}  // namespace vantorel
