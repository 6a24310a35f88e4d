/*
 * Starts a console program with posix_spawnp, in a new process group, at the lowest priority, with
 * its output on a non-blocking pipe. It then polls that pipe, and a pidfd where the kernel has
 * one, until the program ends, the deadline passes or the stop flag is set. A run that does not
 * end is killed with its whole group and its output discarded. Every group under way is listed in
 * a shared, mutex-guarded registry, so an atexit handler can kill what is still running.
 */
#include "platform/ConsoleProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed as the child's environment, so the program sees the same variables as this process.
extern char** environ;

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// Groups of the programs under way; kept on the heap for the life of the process so that the
// exit handler can still use it after static objects are gone.
struct LiveGroups {
    std::mutex mutex;
    std::vector<pid_t> groups;
};

LiveGroups& Live() {
    // Never deleted, so the atexit handler can still lock it while static objects are being
    // destroyed.
    static LiveGroups* live = new LiveGroups;
    return *live;
}

void AddGroup(pid_t group) {
    static std::once_flag once;
    // Registers the exit handler once, on the first program started.
    std::call_once(once, [] { std::atexit(KillRunningConsolePrograms); });
    std::lock_guard<std::mutex> lock(Live().mutex);
    Live().groups.push_back(group);
}

void RemoveGroup(pid_t group) {
    std::lock_guard<std::mutex> lock(Live().mutex);
    auto& g = Live().groups;
    g.erase(std::remove(g.begin(), g.end(), group), g.end());
}

// Owns one descriptor and closes it on Reset or destruction, so every early return in
// RunConsoleProgram closes both pipes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// -1 when pidfds are not available; the run loop then only notices the end through its polls,
// which wait at most 100 ms.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : int(fd);
#else
    return -1;
#endif
}

bool Reap(pid_t pid, bool block) {
    int status;
    pid_t r;
    while ((r = waitpid(pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // True once the child is reaped, and also when waitpid fails; false while it is still running
    // in the non-blocking case.
    return r != 0;
}

// Reads what the pipe holds now, up to 64 KB so that a program writing without pause cannot keep
// the caller from its time limit; the part beyond the cap is read and dropped. False at the end
// of the output or on an error.
bool Drain(int fd, ConsoleRunResult& result, size_t cap) {
    char buf[4096];
    for (int reads = 0; reads < 16; ++reads) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        // With cap 8192, 8000 bytes kept and a 4096-byte read, room is 192: 192 bytes are
        // appended, the rest dropped and Truncated set. Once full, room is 0 and reads still empty
        // the pipe.
        size_t room = cap - std::min(cap, result.Output.size());
        result.Output.append(buf, std::min(room, size_t(n)));
        if (size_t(n) > room) result.Truncated = true;
    }
    return true;
}

} // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    auto runnable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    const char* path = getenv("PATH");
    // Used only when PATH is unset.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        // An empty PATH entry, as in "::" or a leading ':', stands for the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (runnable(candidate)) return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

ConsoleRunResult RunConsoleProgram(const std::vector<std::string>& argv,
                                   const ConsoleRunLimits& limits) {
    ConsoleRunResult result;
    if (argv.empty() || argv[0].empty()) {
        result.Error = "empty command";
        return result;
    }
    int out[2], in[2];
    // O_CLOEXEC keeps these ends out of every other program started; the dup2 actions still give
    // the child its copies as descriptors 0 and 1.
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.Status = ConsoleRunResult::PipeFailed;
        return result;
    }
    Fd outRead(out[0]), outWrite(out[1]);
    if (pipe2(in, O_CLOEXEC) != 0) {
        result.Status = ConsoleRunResult::PipeFailed;
        return result;
    }
    Fd inRead(in[0]), inWrite(in[1]);

    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    // The program's standard error goes nowhere and is not collected.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Both signals are reset to their defaults in the child, whatever this process does with them,
    // and its signal mask is cleared.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its pid, which is what
    // kill(-pid) and the registry rely on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.Error = strerror(rc);
        return result;
    }
    // Registered at once, so a client exiting during the wait still kills the group.
    AddGroup(pid);
    // Idle work, as console meters are: it never competes with the desktop.
    setpriority(PRIO_PROCESS, id_t(pid), 19);
    // Only the program holds the write end now, so its output never waits on us.
    outWrite.Reset();
    // Our copy of the read end of stdin is closed; inWrite stays open, so the program sees no data
    // and no end of input.
    inRead.Reset();
    // Non-blocking, so Drain returns on EAGAIN instead of waiting for more output.
    fcntl(outRead.Get(), F_SETFL, fcntl(outRead.Get(), F_GETFL) | O_NONBLOCK);
    Fd pidFd(OpenPidFd(pid));

    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, limits.TimeLimitMs));
    bool pipeOpen = true;
    // Stays TimedOut when the loop leaves on the deadline or on a poll error.
    result.Status = ConsoleRunResult::TimedOut;
    for (;;) {
        if (Reap(pid, false)) {
            // Ended: what it wrote before its end is in the pipe already.
            while (pipeOpen && result.Output.size() < limits.MaxOutputBytes &&
                   (pipeOpen = Drain(outRead.Get(), result, limits.MaxOutputBytes))) {
                pollfd p{outRead.Get(), POLLIN, 0};
                // Stops draining once nothing more is waiting in the pipe.
                if (poll(&p, 1, 0) <= 0) break;
            }
            result.Status = ConsoleRunResult::Ended;
            break;
        }
        if (limits.Stop && limits.Stop->load()) {
            result.Status = ConsoleRunResult::Stopped;
            break;
        }
        auto now = Clock::now();
        if (now >= deadline) break;
        // Wakes at most every 100 ms, to look at the stop flag; the +1 keeps the last wait from
        // ending just short of the deadline: with 30 ms left the wait is 31 ms.
        int wait = int(std::min<long long>(
            100,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        pollfd fds[2];
        int count = 0;
        if (pipeOpen) fds[count++] = {outRead.Get(), POLLIN, 0};
        // A pidfd turns readable when the child exits, so the loop reaps it without waiting out
        // the 100 ms.
        if (pidFd.Get() >= 0) fds[count++] = {pidFd.Get(), POLLIN, 0};
        int r = poll(fds, nfds_t(count), wait);
        if (r < 0 && errno != EINTR) break;
        // When the pipe is watched it is always fds[0].
        if (pipeOpen && r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            pipeOpen = Drain(outRead.Get(), result, limits.MaxOutputBytes);
    }
    // Kills the whole group, so children the program started die too; the blocking reap leaves no
    // zombie, and partial output is never returned.
    if (result.Status != ConsoleRunResult::Ended) {
        kill(-pid, SIGKILL);
        Reap(pid, true);
        result.Output.clear();
        result.Truncated = false;
    }
    RemoveGroup(pid);
    return result;
}

void KillRunningConsolePrograms() {
    std::lock_guard<std::mutex> lock(Live().mutex);
    // Groups stay listed until their run removes them, so a group may be signalled that has
    // already ended.
    for (pid_t group : Live().groups) kill(-group, SIGKILL);
}

int RunningConsolePrograms() {
    std::lock_guard<std::mutex> lock(Live().mutex);
    return int(Live().groups.size());
}

} // namespace vantorel
