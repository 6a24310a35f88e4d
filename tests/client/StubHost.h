#pragma once
// What the client tests share: settings of their own, and a window that does nothing, for a
// test to override what it watches.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "client/WindowHost.h"

namespace vantorel::testing {

// Sends this test program's window settings to a file of its run (removed at exit), never the
// user's. True, for a static initialiser; every file of the program may call it.
inline bool UsePrivateSettings() {
    static const bool done = [] {
        static const std::string dir = "/tmp/vantorel-client-tests-" + std::to_string(getpid());
        setenv("VANTOREL_SETTINGS", (dir + "/settings.ini").c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    return done;
}

class StubHost : public WindowHost {
public:
    void Present(const TBitmap32&, int) override {}
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void SetGeometry(int, int, int, int) override {}
    ScreenPoint WindowPosition() const override { return {}; }
    ScreenPoint CursorPosition() const override { return {}; }
    void SetCapture(bool) override {}
    void BeginWindowDrag(ScreenPoint) override {}
    void StartTimer(ClientTimer, int) override {}
    void StopTimer(ClientTimer) override {}
    void Sleep(int) override {}
    void SetHandCursor(bool) override {}
    void SetCaption(const std::string&) override {}
    bool ErrorDialog(const std::string&) override { return false; }
    void Balloon(const std::string&, const std::string&, bool) override {}
    void Notice(const std::string&, const std::string&) override {}
    void Post(std::function<void()> task) override { task(); }
    void Quit() override {}

    bool visible = true;
};

} // namespace vantorel::testing
