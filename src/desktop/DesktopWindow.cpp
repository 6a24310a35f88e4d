#include "desktop/DesktopWindow.h"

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
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "graphics/Bitmap32.h"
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
    // A mouse action that waits for its program keeps the window responsive.
    SetInputWaitPump([this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !closed_;
    });
    SetInputSleep([this](int ms) { Sleep(ms); });
}

DesktopWindow::~DesktopWindow() {
    SetInputWaitPump(nullptr);
    SetInputSleep(nullptr);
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
            presenter_->Present(frame.Bits(), frame.Width(), frame.Height());
            return;
        }
    }
    // The frame's words are 0xAARRGGBB, the layout of QImage's premultiplied ARGB32.
    if (image_.width() != frame.Width() || image_.height() != frame.Height())
        image_ = QImage(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.Height(); ++y)
        memcpy(image_.scanLine(y), frame.ScanLine(y), size_t(frame.Width()) * 4);
    repaint();
}

QPaintEngine* DesktopWindow::paintEngine() const {
    return x11_ ? nullptr : QWidget::paintEngine();
}

void DesktopWindow::paintEvent(QPaintEvent* event) {
    if (x11_) {
        // The server lost part of the window: send it again.
        const QRect r = event->rect();
        const TBitmap32& frame = client_->Presentation;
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

void DesktopWindow::SetVisible(bool visible) { setVisible(visible); }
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

void DesktopWindow::SetCapture(bool capture) {
    if (capture) grabMouse();
    else releaseMouse();
}

void DesktopWindow::BeginWindowDrag(ScreenPoint pressed) {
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
    // The fade blocks input, but the window must still get its new opacity drawn.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ms > 0) QThread::msleep(ulong(ms));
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
    return box.exec() == QMessageBox::Abort;
}

void DesktopWindow::Balloon(const std::string& title, const std::string& text, bool) {
    // The tray icon that shows balloons arrives with the tray menu; until then, say it here.
    fprintf(stderr, "vantorel: %s: %s\n", title.c_str(), text.c_str());
}

void DesktopWindow::Quit() {
    closed_ = true;
    QCoreApplication::exit(0);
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
        move(e->globalPosition().toPoint() - dragOffset_);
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
    if (!closed_) {
        closed_ = true;
        client_->Close();
    }
    e->accept();
    QCoreApplication::quit();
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
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    DesktopWindow window(start.WindowInstanceName);
    std::unique_ptr<QSocketNotifier> commands;
    if (start.Channel) {
        commands = std::make_unique<QSocketNotifier>(start.Channel->Fd(), QSocketNotifier::Read);
        QObject::connect(commands.get(), &QSocketNotifier::activated, &window,
                         [&] { start.Channel->HandlePending(window.Messages()); });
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
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    window.Client().Create();
    if (start.StartHidden) window.hide();
    for (const auto& message : start.InitialMessages)
        InstanceChannel::Deliver(window.Messages(), message);
    const int status = app.exec();
    commands.reset();
    return status;
}

}  // namespace vantorel
