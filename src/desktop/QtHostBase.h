#pragma once
// What every desktop host shares, whatever window system shows the frame: the client and its
// messages, timers, the instance channel, the error box, the tray, tool tips, notices, posted
// tasks and watched descriptors, all on Qt's event loop. A host adds its window.
//
// It is a QWidget so the tray menu, the dialogs and the tool tips have a parent; a host that
// draws its frame elsewhere never shows it.
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/ClientMessages.h"
#include "client/ClientWindow.h"
#include "client/InstanceStart.h"
#include "client/WindowHost.h"
#include "desktop/MbmLink.h"
#include "desktop/ToolTipWindows.h"
#include "desktop/TrayIcon.h"

namespace vantorel {

class QtHostBase : public QWidget, public WindowHost {
    Q_OBJECT
public:
    explicit QtHostBase(const std::string& instanceName);
    ~QtHostBase() override;

    TClientWindow& Client() { return *client_; }
    TClientMessages& Messages() { return *messages_; }
    TrayIcon* Tray() { return tray_.get(); }
    // Commands from other processes; they wait while a fade or the error box holds the client.
    void SetChannel(InstanceChannel* channel) { channel_ = channel; }
    void ServeCommands();
    // SIGTERM and the like: close the ordinary way, even from inside the error box.
    void RequestQuit();
    bool Closed() const { return closed_; }

    // WindowHost, the parts that need no window.
    void StartTimer(ClientTimer timer, int periodMs) override;
    void StopTimer(ClientTimer timer) override;
    void Sleep(int ms) override;
    void SetCaption(const std::string& caption) override;
    bool ErrorDialog(const std::string& text) override;
    void Balloon(const std::string& title, const std::string& text, bool error) override;
    void Notice(const std::string& title, const std::string& text) override;
    void Post(std::function<void()> task) override;
    void Quit() override;
    void WatchFd(int fd, std::function<void()> ready) override;
    void UnwatchFd(int fd) override;

protected:
    // Sends what the window system connection holds, before the thread sleeps.
    virtual void FlushDisplay() {}
    // After every config load, and before the config closes (hot keys follow the config).
    virtual void ConfigOpened() {}
    virtual void ConfigClosing() {}
    // The tray asks the window whether it is shown: a host calls this once its window parts
    // are there, at the end of its constructor.
    void CreateTray();
    // The client goes first: a host calls this at the start of its destructor, while its
    // window parts are still there for the client's last calls.
    void ReleaseClient();

    std::unique_ptr<TClientWindow> client_;
    std::unique_ptr<TClientMessages> messages_;
    std::unique_ptr<TrayIcon> tray_;
    bool closed_ = false;

private:
    std::map<ClientTimer, std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<ToolTipWindows> toolTips_;
    InstanceChannel* channel_ = nullptr;
    bool serveDeferred_ = false;
    QMessageBox* errorBox_ = nullptr;
    std::unique_ptr<MbmLink> mbm_;
    std::map<int, std::unique_ptr<QSocketNotifier>> fdWatches_;
};

} // namespace vantorel
