/*
 * Starts programs and tracks them by pid and, where the kernel offers one, a process descriptor,
 * so WaitFor can wait in poll instead of sleeping in steps. A ChildProcess owns both values; a
 * move hands them over and leaves the source empty. Release and the destructor hand a child that
 * has not been reaped to a detached thread blocked in waitpid. OpenAsChild picks argv by the Linux
 * shell's open rules and starts it as a ChildProcess.
 */
#include "platform/ProcessWait.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "platform/Shell.h"
#include "support/Text.h"

extern char** environ;

namespace vantorel {

Shell& LinuxShell(); // platform/linux

namespace {

// Gives -1 when the build has no pidfd_open or the call fails; WaitFor then falls back to polling
// waitpid.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : int(fd);
#else
    return -1;
#endif
}

// True when the child has ended and is reaped (or is no longer ours to reap).
bool Reaped(pid_t pid) {
    int status;
    pid_t r;
    // waitpid gives the pid once reaped, 0 while the child runs, and -1 when it is not ours to
    // wait for; only 0 counts as not reaped.
    while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return r != 0;
}

void SleepMs(int ms) {
    // 5 ms gives {0, 5000000}; nanosleep writes the time left into ts, so a retry after a signal
    // sleeps only the rest.
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool IsUrl(const std::string& t) {
    size_t colon = t.find("://");
    if (colon != std::string::npos && colon > 1) return true;
    return StartsText("mailto:", t) || StartsText("www.", t);
}

} // namespace

ChildProcess::~ChildProcess() {
    Release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held before goes to Release first, so it is reaped and not lost when this
        // object takes another.
        Release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workDir,
                         std::string* error) {
    // A second Start hands the earlier child to the background reaper before starting a new one.
    Release();
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "empty command";
        return false;
    }
    std::vector<char*> cargv;
    // posix_spawnp takes non-const pointers; the strings in argv outlive the call.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Its own session: a signal meant for the client's terminal leaves it alone. Signals the
    // client blocks or ignores are the program's to handle.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    // Closes descriptors 3 and up in the child; only glibc 2.34 or later has this action.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawnp returns the error number instead of setting errno.
        if (error) *error = strerror(rc);
        return false;
    }
    pid_ = pid;
    // May be -1; WaitFor then checks every 5 ms.
    pidfd_ = OpenPidFd(pid);
    return true;
}

bool ChildProcess::WaitFor(int ms) {
    if (pid_ <= 0) return true;
    if (ms < 0) ms = 0;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        int r;
        while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        // 0 is the timeout; the descriptor turns readable once the process has ended.
        if (r == 0) return false;
    } else {
        // Without process descriptors: look every few milliseconds.
        for (int waited = 0; waited < ms && !Reaped(pid_); waited += 5) SleepMs(5);
    }
    // After poll this also reaps the child; only then are pid and descriptor cleared.
    if (!Reaped(pid_)) return false;
    if (pidfd_ >= 0) close(pidfd_);
    pid_ = -1;
    pidfd_ = -1;
    return true;
}

void ChildProcess::Release() {
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    if (pid_ > 0 && !Reaped(pid_)) {
        pid_t pid = pid_;
        // Blocks until the child ends so it never stays a zombie; the thread needs nothing from
        // this object.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    pid_ = -1;
}

int OpenAsChild(const std::string& target, const std::string& params, const std::string& workDir,
                ChildProcess& process) {
    // With another shell installed, that shell opens the target and `process` stays empty.
    if (&SystemShell() != &LinuxShell()) return SystemShell().Open(target, params, workDir);
    // The rules of the Linux shell's Open, with the program kept as a child.
    std::string t = Trim(target);
    // Returns 2 for an empty target and for a path that does not exist.
    if (t.empty()) return 2;
    const bool url = IsUrl(t);
    std::string path = url ? t : NativePath(t);
    struct stat st;
    const bool exists = !url && stat(path.c_str(), &st) == 0;
    if (!url && !exists) return 2;
    std::vector<std::string> argv;
    if (exists && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 &&
        !EndsText(".desktop", path)) {
        // The path is quoted so that spaces stay part of the program name.
        argv = SplitCommandLine("\"" + path + "\" " + params);
    } else if (exists && EndsText(".desktop", path)) {
        argv = {"gio", "launch", path};
    } else {
        if (StartsText("www.", path)) path = "http://" + path;
        argv = {"xdg-open", path};
    }
    // 42 is above 32, which Shell::Open's callers take as success; 31 is a failure.
    return process.Start(argv, NativePath(workDir)) ? 42 : 31;
}

} // namespace vantorel
