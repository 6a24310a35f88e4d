#pragma once
// KWin on a virtual screen (no display, no input devices, software rendering) with its own
// session bus, in a WaylandSession (run as `nobody` when the tests run as root). KWin offers
// what sway 1.7 does not: a fractional scale (wp_fractional_scale_v1) and its own reading of
// layer-shell placement. Nothing here reads KWin's screen back, so tests look at the client's
// own protocol log (started with WAYLAND_DEBUG=client, then `WaitForLog`).
//
// The installed kwin_wayland carries a file capability, which a container may refuse to exec,
// and its platform plug-in only loads into a program of that name: the test runs a plain copy
// under the same name.
#include "WaylandSession.h"

namespace vantorel::testing {

class KWinSession : public WaylandSession {
public:
    static constexpr int kWidth = 800, kHeight = 600;
    static constexpr const char* kProgram = "/usr/bin/kwin_wayland";

    explicit KWinSession(const TempFolder& dir) : WaylandSession(dir, "kwin.log") {}
    ~KWinSession() override {
        StopClients();
        kwin_.reset();
    }

    static bool Available() { return access(kProgram, R_OK) == 0 && Have("dbus-run-session"); }

    // Starts KWin with one output of `width` x `height` logical pixels at `scale`, and waits
    // until its socket is there. False with `Error()` saying why.
    bool Start(double scale = 1, int width = kWidth, int height = kHeight) {
        if (!FolderReachable()) return false;
        const std::string program = Install(kProgram);
        char scaleText[32];
        snprintf(scaleText, sizeof scaleText, "%g", scale);
        kwin_ = std::make_unique<SessionProcess>(
            std::vector<std::string>{"dbus-run-session", "--", program, "--virtual", "--width",
                                     std::to_string(width), "--height", std::to_string(height),
                                     "--scale", scaleText, "--socket", kSocket, "--no-lockscreen"},
            MakeEnv({"KWIN_COMPOSE=Q", "QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa"}), uid_, gid_,
            dir_.Path().string(), dir_ / compositorLog_);
        if (!WaitFor(
                [&] { return access((dir_ / kSocket).c_str(), F_OK) == 0 || !kwin_->Running(); },
                std::chrono::seconds(30)) ||
            !kwin_->Running())
            return Fail("KWin did not start");
        waylandDisplay_ = kSocket;
        return true;
    }
    bool Running() const { return kwin_ && kwin_->Running(); }

protected:
    std::vector<std::string> CompositorEnv() const override { return {"XDG_CURRENT_DESKTOP=KDE"}; }

private:
    static constexpr const char* kSocket = "wayland-kwin";
    std::unique_ptr<SessionProcess> kwin_;
};

} // namespace vantorel::testing
