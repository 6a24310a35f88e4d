#pragma once
// What the tests of the Wayland host share whatever the compositor: a session folder (home and
// runtime folder at once) that belongs to the session's user, and the processes started in it.
// Compositors refuse to run as root, so when the tests run as root (CI does) the compositor and
// every client started here run as `nobody`. Every process started here ends with the object
// that started it, also when a test fails, and is killed when the test program dies.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopSession.h"

namespace vantorel::testing {

// The plain Wayland client of tests/helpers; empty where it could not be built.
#ifdef VANTOREL_WAYLAND_PROBE
inline constexpr const char* kWaylandProbe = VANTOREL_WAYLAND_PROBE;
#else
inline constexpr const char* kWaylandProbe = "";
#endif

// A child in a process group of its own, run as `uid`/`gid` (dropped to when the test runs as
// root) with exactly the environment given. Ending it ends the whole group, so what it started
// itself goes too.
class SessionProcess {
public:
    SessionProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   uid_t uid, gid_t gid, const std::string& dir, const std::string& logFile) {
        // Everything the child needs is made before fork: only plain system calls after it.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const bool drop = geteuid() == 0 && uid != 0;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            // After the change of user, which clears it: a test program that crashes leaves
            // nothing behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(126);
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_RDWR);
            const int log =
                logFile.empty() ? null : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 0);
            dup2(log < 0 ? null : log, 1);
            dup2(log < 0 ? null : log, 2);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_); // either side may get there first
    }
    ~SessionProcess() { Stop(); }
    SessionProcess(const SessionProcess&) = delete;
    SessionProcess& operator=(const SessionProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        int st;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            reaped_ = true;
        } else if (r < 0) {
            reaped_ = true;
        }
        return !reaped_;
    }
    // Waits up to `limit` for the process to end; its exit status (128 + signal), or -1.
    int WaitEnd(std::chrono::milliseconds limit) {
        WaitFor([&] { return !Running(); }, limit);
        return Running() ? -1 : status_;
    }
    void Signal(int sig) {
        if (Running()) kill(pid_, sig);
    }
    // SIGTERM to the group, SIGKILL to what is left of it after 3 s. The exit status when it
    // ended by itself or on SIGTERM, or -1 when it had to be killed.
    int Stop() {
        if (pid_ <= 0) return status_;
        if (Running()) {
            kill(-pid_, SIGTERM);
            if (WaitEnd(std::chrono::seconds(3)) < 0) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -1;
            }
        }
        // What the process left running. A killed process is not gone when kill returns, so
        // this waits (briefly) until nothing of the group is left but zombies.
        kill(-pid_, SIGKILL);
        WaitFor([&] { return !GroupAlive(pid_); }, std::chrono::seconds(5));
        pid_ = -1;
        return status_;
    }

    // Whether a process of group `group` is still running (not a zombie).
    static bool GroupAlive(pid_t group) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "stat");
            std::string line;
            std::getline(in, line);
            // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            long ppid = 0, pgrp = 0;
            if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z') return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

class WaylandSession {
public:
    // `dir` is the session's home and runtime folder and holds the settings; it outlives the
    // session. It is handed to the session's user, mode 0700. `compositorLog` names the
    // compositor's log in it, shown when starting fails.
    WaylandSession(const TempFolder& dir, std::string compositorLog)
        : dir_(dir), compositorLog_(std::move(compositorLog)) {
        if (geteuid() == 0) {
            uid_ = 65534; // nobody
            gid_ = 65534; // nogroup
        } else {
            uid_ = getuid();
            gid_ = getgid();
        }
        chmod(dir_.Path().c_str(), 0700);
        GiveToUser();
    }
    virtual ~WaylandSession() = default;
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    uid_t Uid() const { return uid_; }
    const std::string& Error() const { return error_; }
    const std::string& WaylandDisplay() const { return waylandDisplay_; }

    // The environment of every client: the session's and nothing of the test program's
    // (a DISPLAY from outside would hand the client to another desktop), except the
    // sanitizers' options.
    std::vector<std::string> Env() const { return MakeEnv({}); }
    // An environment entry ("NAME=value") for every process started from here on; it replaces
    // one of the same name.
    void AddEnv(const std::string& entry) { extraEnv_.push_back(entry); }

    // Copies a program (and, for the program under test, its helper programs beside it) into
    // the session's folder, where the session's user can run it even when the build tree is
    // closed to it; its new path.
    std::string Install(const std::string& program) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.Path() / "bin");
        const fs::path to = dir_.Path() / "bin" / fs::path(program).filename();
        std::error_code ec;
        fs::copy_file(program, to, fs::copy_options::overwrite_existing, ec);
        chmod(to.c_str(), 0755);
        GiveToUser();
        return to.string();
    }
    // The program under test with its plug-in host and sensor publisher.
    std::string InstallProgram() {
        namespace fs = std::filesystem;
        const fs::path binary = VANTOREL_BINARY;
        for (const char* helper : {"vantorel-plugin-host", "vantorel-sensors"})
            if (fs::exists(binary.parent_path() / helper))
                Install((binary.parent_path() / helper).string());
        return Install(binary.string());
    }
    // Copies a folder (a data folder, configs) into the session's folder as `name`; its path.
    std::string InstallFolder(const std::string& from, const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path to = dir_.Path() / name;
        std::error_code ec;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        GiveToUser();
        return to.string();
    }
    // Writes a file into the session's folder, owned by the session's user; its path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_.Write(name, text);
        GiveToUser();
        return path;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Settings whose default instance shows `config` from the data folder's Configs (as
    // DesktopSession::WriteSettings).
    void WriteSettings(const std::string& config) {
        Write("settings.ini", "[General]\nDirPath=s:" + dir_ / "data" +
                                  "/\n[Instance Default]\nConfigFile=s:" + config + "\n");
    }

    // Starts a client as the session's user with the session's environment and `extraEnv`;
    // standard output and error go to `logName` in the session's folder when given. It ends
    // with the session, or earlier through the reference.
    SessionProcess& Launch(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv = {},
                           const std::string& logName = "") {
        clients_.push_back(std::make_unique<SessionProcess>(argv, MakeEnv(extraEnv), uid_, gid_,
                                                            dir_.Path().string(),
                                                            logName.empty() ? "" : dir_ / logName));
        return *clients_.back();
    }
    // The plain toplevel of tests/helpers: one colour (RRGGBB), its events in `logName`. Needs
    // the probe (kWaylandProbe not empty).
    SessionProcess& LaunchProbe(const std::string& appId, uint32_t rgb,
                                const std::string& logName) {
        char color[8];
        snprintf(color, sizeof color, "%06X", rgb & 0xffffff);
        return Launch(
            {Install(kWaylandProbe), "--log", dir_ / logName, "--app-id", appId, "--color", color});
    }
    // Waits until the file `name` in the session's folder holds `text`.
    bool WaitForLog(const std::string& name, const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
        return WaitFor([&] { return ReadFile(name).find(text) != std::string::npos; }, limit);
    }

protected:
    // What the compositor adds to every child's environment.
    virtual std::vector<std::string> CompositorEnv() const { return {}; }
    // The clients first: a derived session stops them before its compositor.
    void StopClients() {
        while (!clients_.empty()) clients_.pop_back();
    }
    // Whether the session's user can reach its folder; false with the reason in `Error()`.
    bool FolderReachable() {
        if (geteuid() == 0 && uid_ != 0) {
            // The session's user must get to its folder through every folder above it.
            for (auto up = dir_.Path().parent_path(); up != up.root_path(); up = up.parent_path()) {
                struct stat st {};
                if (stat(up.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
                    return Fail(up.string() + " is closed to the session's user (uid " +
                                std::to_string(uid_) + "): set TMPDIR to a folder it can reach");
            }
        }
        return true;
    }
    // The children's environment; later entries replace earlier ones of the same name.
    std::vector<std::string> MakeEnv(const std::vector<std::string>& extra) const {
        const std::string home = dir_.Path().string();
        std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + home,
                                     "XDG_RUNTIME_DIR=" + home,
                                     "XDG_SESSION_TYPE=wayland",
                                     "LC_ALL=C",
                                     "TZ=UTC",
                                     "QT_QPA_PLATFORM=wayland",
                                     "VANTOREL_SETTINGS=" + dir_ / "settings.ini"};
        const std::vector<std::string> own = CompositorEnv();
        env.insert(env.end(), own.begin(), own.end());
        if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
        if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
        // Under the sanitizers, what the D-Bus library keeps until exit is not the client's.
        env.push_back("LSAN_OPTIONS=suppressions=" + dir_ / "lsan.supp");
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> merged;
        for (const auto& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const std::string& m) { return m.rfind(name, 0) == 0; });
            if (same != merged.end())
                *same = e;
            else
                merged.push_back(e);
        }
        return merged;
    }

    // Hands the session's folder and what is in it to the session's user.
    void GiveToUser() {
        if (geteuid() != 0) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::exists(dir_ / "lsan.supp")) dir_.Write("lsan.supp", "leak:libdbus-1.so\n");
        lchown(dir_.Path().c_str(), uid_, gid_);
        for (const auto& entry : fs::recursive_directory_iterator(dir_.Path(), ec))
            lchown(entry.path().c_str(), uid_, gid_);
    }
    bool Fail(const std::string& why) {
        std::string log = ReadFile(compositorLog_);
        if (log.size() > 2000) log = log.substr(log.size() - 2000);
        error_ = why + "\n" + log;
        return false;
    }

    const TempFolder& dir_;
    std::string compositorLog_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string waylandDisplay_, error_;
    std::vector<std::string> extraEnv_;
    std::vector<std::unique_ptr<SessionProcess>> clients_;
};

} // namespace vantorel::testing
