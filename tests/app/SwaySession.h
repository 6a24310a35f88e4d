#pragma once
// A private headless sway (no screen, no input devices, software rendering) with what the
// Wayland tests run on it. sway refuses to run as root, so when the tests run as root (CI does)
// the compositor and every client started here run as `nobody`; the session's folder (home and
// runtime folder at once) belongs to that user. Every process started here ends with the object
// that started it, also when a test fails, and is killed when the test program dies.
//
// Seeing things: toplevels are in the tree (`WaitForWindow`, `Tree`); layer surfaces are in no
// reply of sway 1.7, so a test waits for them on the screen (`WaitForScreen`), or for the
// client's own protocol log (start it with WAYLAND_DEBUG=client, then `WaitForLog`).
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
        kill(-pid_, SIGKILL); // what the process left running
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

struct SwayRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SwayRect&) const = default;
};

class SwaySession {
public:
    static constexpr uint32_t kBackground = 0x204060; // RGB
    static constexpr int kWidth = 640, kHeight = 480;

    // `dir` is the session's home and runtime folder and holds the settings; it outlives the
    // session. It is handed to the session's user, mode 0700.
    explicit SwaySession(const TempFolder& dir) : dir_(dir) {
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
    ~SwaySession() {
        // The clients first, the compositor last.
        while (!clients_.empty()) clients_.pop_back();
        pointer_.reset();
        sway_.reset();
        if (pointerCommands_ >= 0) close(pointerCommands_);
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    static bool Available() { return Have("sway") && Have("swaymsg") && Have("grim"); }
    uid_t Uid() const { return uid_; }

    // Starts sway with one output of `width` x `height` showing the background colour, and
    // waits until it answers, shows the background and, where the probe client is built, has a
    // pointer for its cursor commands. False with `Error()` saying why.
    bool Start(int width = kWidth, int height = kHeight) {
        char bg[8];
        snprintf(bg, sizeof bg, "%06X", kBackground);
        const std::string config =
            Write("sway.config", "xwayland disable\n"
                                 "output * bg #" +
                                     std::string(bg) +
                                     " solid_color\n"
                                     "output * mode " +
                                     std::to_string(width) + "x" + std::to_string(height) +
                                     "\n"
                                     "default_border none\n"
                                     "default_floating_border none\n"
                                     "focus_follows_mouse no\n");
        sway_ = std::make_unique<SessionProcess>(
            std::vector<std::string>{"sway", "-c", config},
            MakeEnv({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                     "WLR_HEADLESS_OUTPUTS=1"}),
            uid_, gid_, dir_.Path().string(), dir_ / "sway.log");
        // Generous: the machine may be busy.
        constexpr auto kStartLimit = std::chrono::seconds(30);
        if (!WaitFor([&] { return FindSockets() || !sway_->Running(); }, kStartLimit) ||
            !sway_->Running())
            return Fail("sway did not start");
        if (!WaitFor([&] { return Outputs().find("\"current_mode\"") != std::string::npos; },
                     kStartLimit))
            return Fail("sway does not answer on " + swaySock_);
        if (!WaitForScreen(
                [&](const Image& img) {
                    return img.width == width && img.height == height &&
                           (img.At(0, 0) & 0xffffff) == kBackground;
                },
                kStartLimit))
            return Fail("the background did not show");
#ifdef VANTOREL_WAYLAND_PROBE
        // A headless sway has no input device, so its seat offers clients no pointer and the
        // cursor commands would reach nobody: a virtual pointer device makes one.
        const std::string fifo = dir_ / "pointer.fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) return Fail("no FIFO " + fifo);
        GiveToUser();
        // Read and write, so that writing never waits for or fails on the reader.
        pointerCommands_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        pointer_ = std::make_unique<SessionProcess>(
            std::vector<std::string>{Install(VANTOREL_WAYLAND_PROBE), "--virtual-pointer",
                                     "--commands", fifo},
            Env(), uid_, gid_, dir_.Path().string(), dir_ / "virtual-pointer.log");
        if (!WaitFor([&] { return HasPointer() || !pointer_->Running(); }, kStartLimit) ||
            !HasPointer())
            return Fail("no virtual pointer: " + ReadFile("virtual-pointer.log"));
#endif
        return true;
    }
    const std::string& Error() const {
        return error_;
    }
    bool Running() const {
        return sway_ && sway_->Running();
    }
    const std::string& WaylandDisplay() const {
        return waylandDisplay_;
    }
    const std::string& SwaySock() const {
        return swaySock_;
    }

    // The environment of every client: the session's and nothing of the test program's
    // (a DISPLAY from outside would hand the client to another desktop), except the
    // sanitizers' options.
    std::vector<std::string> Env() const {
        return MakeEnv({});
    }
    // An environment entry ("NAME=value") for every process started from here on; it replaces
    // one of the same name.
    void AddEnv(const std::string& entry) {
        extraEnv_.push_back(entry);
    }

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
#ifdef VANTOREL_WAYLAND_PROBE
    // The plain toplevel of tests/helpers: one colour (RRGGBB), its events in `logName`.
    SessionProcess& LaunchProbe(const std::string& appId, uint32_t rgb,
                                const std::string& logName) {
        char color[8];
        snprintf(color, sizeof color, "%06X", rgb & 0xffffff);
        return Launch({Install(VANTOREL_WAYLAND_PROBE), "--log", dir_ / logName, "--app-id", appId,
                       "--color", color});
    }
#endif
    // Waits until the file `name` in the session's folder holds `text`.
    bool WaitForLog(const std::string& name, const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
        return WaitFor([&] { return ReadFile(name).find(text) != std::string::npos; }, limit);
    }

    // swaymsg with these (shell-quoted) arguments; what it printed.
    std::string Swaymsg(const std::string& args) const {
        return Shell("SWAYSOCK='" + swaySock_ + "' timeout -s KILL 20 swaymsg " + args + " 2>&1");
    }
    // Runs a sway command; true when sway says it succeeded.
    bool Command(const std::string& command) const {
        const std::string out = Swaymsg("-- '" + command + "'");
        return out.find("\"success\": true") != std::string::npos &&
               out.find("\"success\": false") == std::string::npos;
    }
    std::string Tree() const {
        return Swaymsg("-t get_tree");
    }
    std::string Outputs() const {
        return Swaymsg("-t get_outputs");
    }
    std::string Workspaces() const {
        return Swaymsg("-t get_workspaces");
    }

    // The place of the toplevel with this app id in the layout, once it has one and has drawn
    // (size not zero).
    std::optional<SwayRect> WindowRect(const std::string& appId) const {
        const std::string tree = Tree();
        const size_t at = tree.find("\"app_id\": \"" + appId + "\"");
        if (at == std::string::npos) return std::nullopt;
        // A view's "rect" comes before its "app_id", with no other node between them.
        const size_t rect = tree.rfind("\"rect\": {", at);
        if (rect == std::string::npos) return std::nullopt;
        SwayRect r = ParseRect(tree, rect);
        if (r.width <= 0 || r.height <= 0) return std::nullopt;
        return r;
    }
    std::optional<SwayRect>
    WaitForWindow(const std::string& appId,
                  std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
        std::optional<SwayRect> r;
        WaitFor([&] { return (r = WindowRect(appId)).has_value(); }, limit);
        return r;
    }
    // What the focused workspace may tile into: the output less the exclusive zones of docked
    // layer surfaces.
    SwayRect UsableArea() const {
        const std::string ws = Workspaces();
        const size_t rect = ws.find("\"rect\": {");
        return rect == std::string::npos ? SwayRect{} : ParseRect(ws, rect);
    }
    // The output's layout size (its mode divided by its scale) and scale.
    SwayRect OutputRect() const {
        const std::string out = Outputs();
        const size_t rect = out.find("\"rect\": {");
        return rect == std::string::npos ? SwayRect{} : ParseRect(out, rect);
    }
    double OutputScale() const {
        return Number(Outputs(), "\"scale\":").value_or(0);
    }
    // Sets the scale of every output and waits until sway has applied it.
    bool SetOutputScale(double scale) {
        char value[32];
        snprintf(value, sizeof value, "%g", scale);
        return Command(std::string("output * scale ") + value) &&
               WaitFor([&] { return std::fabs(OutputScale() - scale) < 1e-3; });
    }

    // The cursor, in layout coordinates, through sway's own seat commands. sway 1.7 moves the
    // cursor to a place (`seat - cursor set` or `move`) without telling a client that holds a
    // pressed button (no motion while dragging), so while a button is held the cursor moves as
    // the virtual pointer device instead, as a mouse would move it.
    bool MoveCursor(int x, int y) {
        const bool ok =
            buttonsHeld_ > 0
                ? DeviceMove(x, y)
                : Command("seat - cursor set " + std::to_string(x) + " " + std::to_string(y));
        if (ok) {
            cursorX_ = x;
            cursorY_ = y;
        }
        return ok;
    }
    // The virtual pointer device itself: moves and buttons as a mouse makes them, each handled
    // by sway when this returns. False without the probe client.
    bool DeviceMove(int x, int y) {
        const SwayRect layout = OutputRect();
        return x >= 0 && y >= 0 && x <= layout.width && y <= layout.height &&
               PointerCommand("move " + std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(layout.width) + " " + std::to_string(layout.height));
    }
    bool DevicePress(int button = 1) {
        return PointerCommand("press " + std::to_string(button));
    }
    bool DeviceRelease(int button = 1) {
        return PointerCommand("release " + std::to_string(button));
    }
    bool Press(int button = 1) {
        const bool ok = Command("seat - cursor press button" + std::to_string(button));
        buttonsHeld_ += ok;
        return ok;
    }
    bool Release(int button = 1) {
        const bool ok = Command("seat - cursor release button" + std::to_string(button));
        if (ok && buttonsHeld_ > 0) --buttonsHeld_;
        return ok;
    }
    bool Click(int x, int y, int button = 1) {
        return MoveCursor(x, y) && Press(button) && Release(button);
    }
    // Presses at the start, moves in `steps` steps and releases at the end.
    bool Drag(int x0, int y0, int x1, int y1, int steps = 8) {
        if (!MoveCursor(x0, y0) || !Press()) return false;
        for (int i = 1; i <= steps; ++i)
            if (!MoveCursor(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)) return false;
        return Release();
    }

    // Every output as grim sees it, at the outputs' scale (so twice the layout size at
    // scale 2). Empty when grim failed.
    Image Screenshot(const std::string& name = "screen.png") const {
        const std::string png = dir_ / name;
        std::filesystem::remove(png);
        Shell("WAYLAND_DISPLAY='" + waylandDisplay_ + "' XDG_RUNTIME_DIR='" + dir_.Path().string() +
              "' timeout -s KILL 20 grim '" + png + "' 2>&1");
        Image img;
        if (!ReadPng(png, img)) img = Image{};
        return img;
    }
    // Takes screenshots until one satisfies `done`; it is left in `last` when given.
    bool WaitForScreen(const std::function<bool(const Image&)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15),
                       Image* last = nullptr) const {
        Image img;
        const bool ok = WaitFor(
            [&] {
                img = Screenshot();
                return img.width > 0 && done(img);
            },
            limit);
        if (last) *last = std::move(img);
        return ok;
    }

private:
    // The children's environment; later entries replace earlier ones of the same name.
    std::vector<std::string> MakeEnv(const std::vector<std::string>& extra) const {
        const std::string home = dir_.Path().string();
        std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + home,
                                     "XDG_RUNTIME_DIR=" + home,
                                     "XDG_SESSION_TYPE=wayland",
                                     "XDG_CURRENT_DESKTOP=sway",
                                     "LC_ALL=C",
                                     "TZ=UTC",
                                     "QT_QPA_PLATFORM=wayland",
                                     "VANTOREL_SETTINGS=" + dir_ / "settings.ini"};
        if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
        if (!swaySock_.empty()) env.push_back("SWAYSOCK=" + swaySock_);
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

    // The compositor's sockets in the runtime folder, once both are there.
    bool FindSockets() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_.Path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket(ec)) continue;
            if (name.rfind("wayland-", 0) == 0) waylandDisplay_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) swaySock_ = entry.path().string();
        }
        return !waylandDisplay_.empty() && !swaySock_.empty();
    }
    bool PointerCommand(const std::string& command) {
        if (pointerCommands_ < 0 || !pointer_ || !pointer_->Running()) return false;
        const std::string line = command + " " + std::to_string(++pointerSerial_) + "\n";
        return write(pointerCommands_, line.data(), line.size()) == ssize_t(line.size()) &&
               WaitForLog("virtual-pointer.log", "done " + std::to_string(pointerSerial_) + "\n");
    }
    bool HasPointer() const {
        // Bit 0 of the seat's capabilities is the pointer.
        return static_cast<int>(Number(Swaymsg("-t get_seats"), "\"capabilities\":").value_or(0)) &
               1;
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
        std::string log = ReadFile("sway.log");
        if (log.size() > 2000) log = log.substr(log.size() - 2000);
        error_ = why + "\n" + log;
        return false;
    }
    static std::optional<double> Number(const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        if (at == std::string::npos) return std::nullopt;
        return strtod(text.c_str() + at + key.size(), nullptr);
    }
    static SwayRect ParseRect(const std::string& text, size_t rect) {
        const std::string body = text.substr(rect, text.find('}', rect) - rect);
        SwayRect r;
        r.x = int(Number(body, "\"x\":").value_or(0));
        r.y = int(Number(body, "\"y\":").value_or(0));
        r.width = int(Number(body, "\"width\":").value_or(0));
        r.height = int(Number(body, "\"height\":").value_or(0));
        return r;
    }

    const TempFolder& dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string waylandDisplay_, swaySock_, error_;
    int cursorX_ = 0, cursorY_ = 0, buttonsHeld_ = 0;
    int pointerCommands_ = -1; // the virtual pointer's FIFO
    long pointerSerial_ = 0;
    std::vector<std::string> extraEnv_;
    std::unique_ptr<SessionProcess> sway_, pointer_;
    std::vector<std::unique_ptr<SessionProcess>> clients_;
};

} // namespace vantorel::testing
