#pragma once
// A private X server (Xvfb) with what the desktop tests run on it: a window manager, a
// compositor, a tray. Every process started here ends with the object that started it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AppTestSupport.h"
#include "../XvfbServer.h"

namespace vantorel::testing {

// Polls `done` every 50 ms for up to `limit` (generous: the machine may be busy).
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Standard output of a shell command.
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline bool Have(const char* tool) {
    return !Shell(std::string("command -v ") + tool).empty();
}

// A child process that is ended with the object.
class Process {
public:
    // Standard input and output are /dev/null; standard error goes to errFile, or /dev/null
    // when it is empty.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& errFile = "") {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& e : env) putenv(strdup(e.c_str()));
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(errFile.empty() ? null : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    // Takes over a child started elsewhere.
    explicit Process(pid_t child) : pid_(child) {}
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0) return false;
        int st;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid_ = -1;
        } else if (r < 0) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // Waits up to `limit` for the process to end; its exit status (128 + signal), or -1.
    int WaitEnd(std::chrono::milliseconds limit) {
        WaitFor([&] { return !Running(); }, limit);
        return Running() ? -1 : status_;
    }
    void Signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // SIGTERM, then SIGKILL when it has not ended within 2 s. The exit status when it ended by
    // itself or on SIGTERM, or -1 when it had to be killed.
    int Stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        const int status = WaitEnd(std::chrono::seconds(2));
        if (status >= 0) return status;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

class DesktopSession {
public:
    // `dir` doubles as the runtime folder and holds the settings; it outlives the session.
    explicit DesktopSession(const TempFolder& dir) : dir_(dir) { chmod(dir_.Path().c_str(), 0700); }
    ~DesktopSession() {
        // What runs on the server first, the server last.
        tray_.reset();
        compositor_.reset();
        windowManager_.reset();
        server_.reset();
    }

    // Starts Xvfb (640 x 480) and waits until it answers.
    bool StartServer(const std::vector<std::string>& extraArgs = {}) {
        const pid_t pid = StartXvfb(extraArgs, display_);
        if (pid <= 0) return false;
        server_ = std::make_unique<Process>(pid);
        // Some clients give up on a display they cannot open at once.
        return WaitFor([&] { return Answers() || !server_->Running(); }) && server_->Running();
    }
    const std::string& Display() const { return display_; }

    std::vector<std::string> Env() const {
        // Under the sanitizers, what the D-Bus library keeps until exit is not the client's. The
        // platform is named because in-process tests of the same program set it to offscreen.
        const std::string suppressions = dir_.Write("lsan.supp", "leak:libdbus-1.so\n");
        std::vector<std::string> env{"DISPLAY=" + display_,
                                     "VANTOREL_SETTINGS=" + dir_ / "settings.ini",
                                     "XDG_RUNTIME_DIR=" + dir_.Path().string(),
                                     "LC_ALL=C",
                                     "TZ=UTC",
                                     "QT_QPA_PLATFORM=xcb",
                                     "LSAN_OPTIONS=suppressions=" + suppressions};
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        return env;
    }
    // An environment entry for every process started from here on.
    void AddEnv(const std::string& entry) { extraEnv_.push_back(entry); }

    // Output of a command run against the session's display.
    std::string X(const std::string& cmd) const {
        return Shell("DISPLAY=" + display_ + " " + cmd + " 2>/dev/null");
    }

    // xcompmgr; true once it holds the compositing manager selection (it names a window of its
    // own just before it takes it), so clients started after this see a compositor.
    bool StartCompositor() {
        compositor_ = std::make_unique<Process>(std::vector<std::string>{"xcompmgr"}, Env());
        if (!Have("xdotool")) return compositor_->Running();
        return WaitFor([&] {
                   return !X("xdotool search --name '^xcompmgr$'").empty() ||
                          !compositor_->Running();
               }) &&
               compositor_->Running();
    }
    void StopCompositor() { compositor_.reset(); }

    // openbox with the configuration `rcXml`; true once it has announced itself on the root
    // window.
    bool StartWindowManager(const std::string& rcXml) {
        const std::string config = dir_.Write("rc.xml", rcXml);
        auto managerUp = [&] {
            return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        };
        for (int attempt = 0; attempt < 3 && !managerUp(); ++attempt) {
            windowManager_ = std::make_unique<Process>(
                std::vector<std::string>{"openbox", "--config-file", config}, Env());
            WaitFor([&] { return managerUp() || !windowManager_->Running(); });
        }
        return managerUp();
    }

    // An XEmbed tray (trayer) at the top right; true once its panel is there.
    bool StartTray() {
        // trayer (GTK) can take long to start on a loaded machine, or end at once when the
        // display was slow to take it: one more try before giving up.
        for (int attempt = 0; attempt < 2; ++attempt) {
            tray_ = std::make_unique<Process>(
                std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                         "--widthtype", "request", "--height", "24",
                                         "--SetDockType", "true"},
                Env());
            if (WaitFor([&] { return !TrayPanel().empty() || !tray_->Running(); },
                        std::chrono::seconds(30)) &&
                !TrayPanel().empty())
                return true;
        }
        return false;
    }
    std::string TrayPanel() const { return FirstLine(X("xdotool search --classname panel")); }

    // Waits for a window that `xdotool search <search>` finds; its id, or empty.
    std::string WaitForWindow(const std::string& search = "--classname vantorel") const {
        std::string id;
        WaitFor([&] {
            id = X("xdotool search " + search);
            return !id.empty();
        });
        return FirstLine(id);
    }

    // Runs another start of the program with these switches; its output and exit status.
    std::string Forward(const std::string& switches) const {
        std::string env;
        for (const auto& e : Env()) env += "'" + e + "' ";
        return Shell("env " + env + "'" VANTOREL_BINARY "' " + switches + " 2>&1; echo $?");
    }

    // Settings whose default instance shows `config` from the data folder's Configs.
    void WriteSettings(const std::string& config) const {
        dir_.Write("settings.ini", "[General]\nDirPath=s:" + dir_ / "data" +
                                       "/\n[Instance Default]\nConfigFile=s:" + config + "\n");
    }

    Image Screenshot(const std::string& name = "screen.png") const {
        const std::string png = dir_ / name;
        X("import -window root " + png);
        Image img;
        ReadPng(png, img);
        return img;
    }

private:
    static std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
    bool Answers() const {
        if (Have("xprop")) return !X("xprop -root WM_NAME").empty();
        if (Have("xdotool")) return !X("xdotool getdisplaygeometry").empty();
        return true;
    }

    const TempFolder& dir_;
    std::string display_;
    std::vector<std::string> extraEnv_;
    std::unique_ptr<Process> server_, windowManager_, compositor_, tray_;
};

} // namespace vantorel::testing
