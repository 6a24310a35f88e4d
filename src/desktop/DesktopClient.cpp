#include "desktop/DesktopClient.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "desktop/DesktopWindow.h"
#include "desktop/DisplayDpi.h"
#include "desktop/WaylandHost.h"
#include "graphics/Font.h"

namespace vantorel {

std::optional<DesktopPlatform> ParseDesktopPlatform(const std::string& word) {
    if (word == "wayland") return DesktopPlatform::Wayland;
    if (word == "x11") return DesktopPlatform::X11;
    return std::nullopt;
}

DesktopPlatform ChooseDesktopPlatform(DesktopPlatform requested, bool compositorAnswers) {
    if (requested != DesktopPlatform::Auto) return requested;
    return compositorAnswers ? DesktopPlatform::Wayland : DesktopPlatform::X11;
}

namespace {

int g_quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const char byte = 1;
    (void)!write(g_quitPipe[1], &byte, 1);
}

} // namespace

int RunDesktopClient(int argc, char** argv, InstanceStart::Outcome& start,
                     DesktopPlatform platform) {
    // The compositor is asked before Qt starts, so Qt's platform follows the host.
    std::unique_ptr<WaylandConnection> wayland;
    const char* waylandDisplay = getenv("WAYLAND_DISPLAY");
    if (platform == DesktopPlatform::Wayland ||
        (platform == DesktopPlatform::Auto && waylandDisplay && *waylandDisplay))
        wayland = std::make_unique<WaylandConnection>();
    const bool answers = wayland && wayland->Connected();
    platform = ChooseDesktopPlatform(platform, answers);
    if (platform == DesktopPlatform::Wayland && !answers) {
        fprintf(stderr, "vantorel: --platform wayland: %s.\n",
                wayland ? wayland->LostReason().c_str() : "no Wayland compositor could be reached");
        return 1;
    }
    if (platform == DesktopPlatform::X11) wayland.reset();
    // Tray, menus and dialogs use Qt's plug-in for the same display, unless the user chose
    // (without Qt's Wayland plug-in they go through XWayland).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform == DesktopPlatform::Wayland ? "wayland;xcb" : "xcb");
    // A raster window needs no OpenGL: without this Qt's X11 plugin loads the GL libraries'
    // integration at start. The user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Other clients find this one by its window class.
    QCoreApplication::setApplicationName(QStringLiteral("TClientForm"));
    // The client draws its frame at the display's DPI itself; Qt scaling the window as well
    // would enlarge it twice and blur it.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    // "--platform" is ours, not Qt's (which takes "-platform NAME" as well).
    std::vector<char*> qtArgs;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && strcmp(argv[i], "--platform") == 0) {
            ++i;
            continue;
        }
        qtArgs.push_back(argv[i]);
    }
    int qtArgc = int(qtArgs.size());
    qtArgs.push_back(nullptr);
    QApplication app(qtArgc, qtArgs.data());
    app.setQuitOnLastWindowClosed(false);

    std::unique_ptr<DisplayDpiWatch> dpi;
    std::unique_ptr<QtHostBase> host;
    if (wayland) {
        auto* waylandHost = new WaylandHost(start.WindowInstanceName, std::move(wayland));
        host.reset(waylandHost);
        SetDisplayDpi(waylandHost->ScaledDpi());
    } else {
        dpi = std::make_unique<DisplayDpiWatch>();
        SetDisplayDpi(dpi->Dpi());
        if (!CompositorRunning())
            fprintf(stderr,
                    "vantorel: no compositing manager runs on this display, so the translucent "
                    "parts of the window show black. Install and start one, for example picom "
                    "or xcompmgr; the window turns translucent as soon as it runs.\n");
        host = std::make_unique<DesktopWindow>(start.WindowInstanceName);
    }
    QtHostBase& window = *host;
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
    if (dpi && dpi->Fd() >= 0) {
        dpiChanges = std::make_unique<QSocketNotifier>(dpi->Fd(), QSocketNotifier::Read);
        QObject::connect(dpiChanges.get(), &QSocketNotifier::activated, &window, [&] {
            if (!dpi->HandleEvents()) return;
            SetDisplayDpi(dpi->Dpi());
            window.Client().RequestReload(); // every length of the layout follows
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
    const int exitStatus = window.Client().ExitStatus();
    dpiChanges.reset();
    host.reset();
    return exitStatus ? exitStatus : status;
}

} // namespace vantorel
