#include "desktop/QtHostBase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include "client/AutostartEntry.h"
#include "client/LanguageTemplate.h"
#include "desktop/DesktopNotification.h"
#include "desktop/TrayDialogs.h"
#include "inputs/InputHooks.h"
#include "platform/Shell.h"
#include "support/InstallFolder.h"

namespace vantorel {

namespace {

TrayServices HostTrayServices(QtHostBase& host) {
    TrayServices s;
    s.OpenFolder = [](const std::string& folder) { SystemShell().Open(folder, "", ""); };
    s.EditConfig = [&host] { host.Messages().Message(40009, 0, 0); };
    s.Exit = [&host] { host.Client().RequestClose(); };
    s.RunOnStartup = [&host](bool on) { return SetRunOnStartup(on, host.Client().InstanceName()); };
    s.About = [&host] { ShowAboutBox(&host); };
    s.InstanceManager = [&host] {
        StartInstanceManager(&host, host.Messages(), host.Client().InstanceName());
    };
    s.CheckForUpdates = [&host] { CheckForUpdatesDialog(&host); };
    s.CreateLanguage = [&host] {
        if (host.Tray())
            CreateLanguageFile(InstallFolder() + "Custom.ini", host.Tray()->Model(),
                               host.windowTitle().toStdString());
    };
    s.LanguageChanged = [&host] {
        if (host.Tray()) host.Tray()->WindowVisibilityChanged(host.IsVisible());
    };
    return s;
}

} // namespace

QtHostBase::QtHostBase(const std::string& instanceName)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint) {
    client_ = std::make_unique<TClientWindow>(this, instanceName);
    toolTips_ = std::make_unique<ToolTipWindows>(this);
    messages_ = std::make_unique<TClientMessages>(*client_, this);
    setWindowIcon(BuiltInIcon());
    mbm_ = std::make_unique<MbmLink>([this](const std::string& title, const std::string& text,
                                            bool error) { Balloon(title, text, error); });
    client_->ConfigOpened = [this] {
        if (mbm_) mbm_->ConfigLoaded(client_->Project.LoadMBMStarter);
        ConfigOpened();
        if (!tray_) return;
        tray_->ConfigLoaded();
        tray_->SetShown(client_->Project.ShowTrayIcon && messages_->TrayIconVisible);
    };
    client_->ConfigClosing = [this] { ConfigClosing(); };
    messages_->TrayIconChanged = [this](bool shown) {
        if (tray_) tray_->SetShown(shown);
    };
    // A mouse action that waits for its program keeps the window responsive.
    SetInputWaitPump([this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !closed_;
    });
}

QtHostBase::~QtHostBase() {
    ReleaseClient();
}

void QtHostBase::CreateTray() {
    tray_ = std::make_unique<TrayIcon>(*this, HostTrayServices(*this));
}

void QtHostBase::ReleaseClient() {
    if (!client_) return;
    SetInputWaitPump(nullptr);
    mbm_.reset();
    tray_.reset();
    timers_.clear();
    client_.reset();
}

void QtHostBase::WatchFd(int fd, std::function<void()> ready) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                     [ready = std::move(ready)] { ready(); });
    fdWatches_[fd] = std::move(notifier);
}

void QtHostBase::UnwatchFd(int fd) {
    auto it = fdWatches_.find(fd);
    if (it == fdWatches_.end()) return;
    // It may be the notifier whose signal is running now.
    it->second->setEnabled(false);
    it->second.release()->deleteLater();
    fdWatches_.erase(it);
}

void QtHostBase::StartTimer(ClientTimer timer, int periodMs) {
    auto& t = timers_[timer];
    if (!t) {
        t = std::make_unique<QTimer>(this);
        QObject::connect(t.get(), &QTimer::timeout, this, [this, timer] {
            if (client_) client_->OnTimer(timer);
        });
    }
    t->start(std::max(periodMs, 1));
}

void QtHostBase::StopTimer(ClientTimer timer) {
    auto it = timers_.find(timer);
    if (it != timers_.end() && it->second) it->second->stop();
}

void QtHostBase::Sleep(int ms) {
    // The fade holds input, timers and commands (the client queues what comes), but the window
    // must still get its new opacity drawn.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ms > 0) {
        // What the step asked of the window goes out before the thread sleeps.
        FlushDisplay();
        QThread::msleep(ulong(ms));
    }
}

void QtHostBase::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

bool QtHostBase::ErrorDialog(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantorel"), QString::fromStdString(text),
                    QMessageBox::Abort | QMessageBox::Ignore);
    errorBox_ = &box;
    const int answer = box.exec();
    errorBox_ = nullptr;
    return answer == QMessageBox::Abort;
}

void QtHostBase::Balloon(const std::string& title, const std::string& text, bool error) {
    if (tray_)
        tray_->Balloon(title, text, error);
    else
        fprintf(stderr, "vantorel: %s: %s\n", title.c_str(), text.c_str());
}

void QtHostBase::Notice(const std::string& title, const std::string& text) {
    fprintf(stderr, "vantorel: %s: %s\n", title.c_str(), text.c_str());
    // A desktop notification where a notification service takes it, else a box. Either is
    // seen before the client goes on: a notice often comes just before it ends.
    if (ShowDesktopNotificationNow({QStringLiteral("--app-name=Vantorel"),
                                    QString::fromStdString(title), QString::fromStdString(text)}))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vantorel"),
                    QString::fromStdString(title + "\n\n" + text), QMessageBox::Ok);
    errorBox_ = &box;
    box.exec();
    errorBox_ = nullptr;
}

void QtHostBase::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            if (client_) task();
        },
        Qt::QueuedConnection);
}

void QtHostBase::Quit() {
    closed_ = true;
    QCoreApplication::exit(0);
}

void QtHostBase::ServeCommands() {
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

void QtHostBase::RequestQuit() {
    if (closed_) return;
    // Inside the error box (or the notice): answer it with Ignore, so the close that waits
    // for it runs right after.
    if (errorBox_) errorBox_->done(QMessageBox::Ignore);
    client_->RequestClose();
}

} // namespace vantorel
