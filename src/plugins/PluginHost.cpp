/*
 * Runs each plug-in file in its own helper process and carries request and reply packets to it.
 * ForFile hands out a pooled host per path. Start checks the file and the helper program, spawns
 * the helper with its socket end on descriptor 3, and sends the load request. Call and Exchange
 * then send one packet and wait for one reply under the call limit. A failed send, a timeout or a
 * closed socket goes through Kill, which ends the helper and records the reason in problem_, after
 * which Loaded() stays false.
 */
#include "plugins/PluginHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "plugins/PluginProtocol.h"

extern char** environ;

namespace vantorel {

namespace {

// Limits in milliseconds, shared by every host; the setters keep them at 1 or more.
int callLimitMs = 500;
int loadLimitMs = 3000;

// Guards the pool, which is keyed by the path given to ForFile and holds weak pointers, so the
// last shared holder still ends the helper.
std::mutex poolMutex;
std::map<std::string, std::weak_ptr<PluginHost>>& Pool() {
    static std::map<std::string, std::weak_ptr<PluginHost>> pool;
    return pool;
}

// A monotonic clock, so deadlines are not shifted when the wall clock changes.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string SignalText(int status) {
    if (WIFSIGNALED(status))
        return "the plug-in crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "the plug-in ended its helper process (exit code " +
               std::to_string(WEXITSTATUS(status)) + ")";
    return "the plug-in's helper process ended";
}

} // namespace

void PluginHost::SetCallTimeLimit(int ms) {
    callLimitMs = ms > 0 ? ms : 1;
}
int PluginHost::CallTimeLimit() {
    return callLimitMs;
}
void PluginHost::SetLoadTimeLimit(int ms) {
    loadLimitMs = ms > 0 ? ms : 1;
}

std::string PluginHost::HostProgram() {
    // A non-empty variable wins; an empty one is treated as unset.
    if (const char* e = getenv("VANTOREL_PLUGIN_HOST"); e && *e) return e;
    char buf[PATH_MAX];
    // readlink does not NUL-terminate, so the length n builds the string. On failure self is
    // empty, no slash is found, and the helper is looked for in "."; e.g. /opt/v/bin/vantorel
    // gives /opt/v/bin/vantorel-plugin-host.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string();
    auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
           "/vantorel-plugin-host";
}

std::shared_ptr<PluginHost> PluginHost::ForFile(const std::string& path) {
    std::lock_guard lock(poolMutex);
    auto& pool = Pool();
    // A pooled host is reused only while it still runs with the file loaded; a dead one is
    // replaced.
    if (auto it = pool.find(path); it != pool.end()) {
        if (auto host = it->second.lock(); host && host->Loaded()) return host;
    }
    // The constructor is private, so make_shared cannot reach it. A host whose start failed is
    // returned but not pooled, so the next ForFile tries again.
    std::shared_ptr<PluginHost> host(new PluginHost(path));
    host->Start();
    if (host->Loaded()) pool[path] = host;
    return host;
}

PluginHost::PluginHost(std::string path) : path_(std::move(path)) {}

PluginHost::~PluginHost() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ <= 0) return;
    // The closed socket ends the helper at once; a helper stuck in plug-in code is killed.
    for (int i = 0; i < 50; ++i) {
        // Up to 50 tries 1 ms apart before SIGKILL; either way waitpid reaps the child.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void PluginHost::Start() {
    struct stat st;
    // Only a regular file passes, so a missing path or a directory fails before any process
    // starts.
    if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem_ = "plug-in file not found: " + path_;
        return;
    }
    const std::string program = HostProgram();
    if (access(program.c_str(), X_OK) != 0) {
        problem_ = "helper program not found: " + program;
        return;
    }
    int pair[2];
    // SEQPACKET keeps each request and reply one whole packet; close-on-exec keeps both ends out
    // of programs exec'd later.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        problem_ = std::string("cannot start the helper: ") + strerror(errno);
        return;
    }
    // dup2 onto the same number would keep close-on-exec set.
    int child = pair[1];
    // A child end already on 3 is moved to 10 or above, so the dup2 onto 3 makes a fresh
    // descriptor without close-on-exec.
    if (child == 3) {
        child = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        close(pair[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The helper starts with no signals blocked and SIGPIPE and SIGCHLD at their default actions,
    // whatever the client has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The client's pid is the helper's only argument.
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(program.c_str()), parent.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The client's copy of the child end is closed whether or not the spawn worked, so recv sees
    // end of file once the helper exits.
    close(child);
    if (rc != 0) {
        close(pair[0]);
        problem_ = std::string("cannot start the helper: ") + strerror(rc);
        return;
    }
    pid_ = pid;
    socket_ = pair[0];
    // Sized for the largest packet, since Exchange reads every reply into it.
    reply_.resize(pluginwire::kMaxPacket);

    // Room for a path plus the opcode and the text length.
    char req[PATH_MAX + 64];
    pluginwire::Writer w(req, sizeof req);
    w.U8(pluginwire::OpLoad);
    w.Text(path_);
    const char* reply;
    size_t size;
    // On failure Exchange has already killed the helper and set problem_, which is only prefixed
    // here.
    if (!Exchange(req, w.Size(), -1, loadLimitMs, reply, size)) {
        problem_ = "loading " + path_ + ": " + problem_;
        return;
    }
    pluginwire::Reader r(reply, size);
    if (r.I32() != pluginwire::kOk) {
        // The reason is copied out of the reply before Kill, and it then replaces the text Kill
        // leaves in problem_.
        std::string why(r.Text());
        Kill("");
        problem_ = "cannot load " + path_ + ": " + why;
        return;
    }
    loaded_ = true;
}

// With a reason, the helper is killed at once and the reason kept. With none, the code waits up to
// 100 ms for it to end by itself, so its signal or exit code can be told. Afterwards socket_ is
// -1, so Exchange fails at once.
void PluginHost::Kill(const std::string& why) {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    loaded_ = false;
    if (pid_ > 0) {
        int status = 0;
        pid_t done = 0;
        // A helper whose socket closed is usually ending: give it a moment so its cause can
        // be told, then make sure.
        for (int i = 0; why.empty() && i < 100 && done != pid_; ++i) {
            done = waitpid(pid_, &status, WNOHANG);
            if (done != pid_) usleep(1000);
        }
        if (done != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        problem_ = why.empty() ? SignalText(status) : why;
        pid_ = -1;
    } else if (!why.empty()) {
        problem_ = why;
    }
}

bool PluginHost::Call(const char* request, size_t size, const char*& reply, size_t& replySize,
                      int fd) {
    // A dead or never-loaded host fails without touching the socket.
    if (!Loaded()) return false;
    return Exchange(request, size, fd, callLimitMs, reply, replySize);
}

bool PluginHost::Exchange(const char* request, size_t size, int fd, int limitMs, const char*& reply,
                          size_t& replySize) {
    if (socket_ < 0) return false;
    iovec iov{const_cast<char*>(request), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // The descriptor rides along as SCM_RIGHTS, and the helper receives its own copy.
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT turns a full socket
    // into EAGAIN instead of a block. A short send also counts as failure.
    if (sendmsg(socket_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(size)) {
        // A full socket means the helper stopped reading: as good as stuck.
        Kill(errno == EAGAIN ? "the plug-in stopped answering" : "");
        return false;
    }
    // One deadline covers the whole wait, so retries after EINTR do not extend it; e.g. with 500
    // ms and 30 ms spent, the next poll waits 470.
    const int64_t deadline = NowMs() + limitMs;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left < 0) left = 0;
        pollfd p{socket_, POLLIN, 0};
        int n = poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            Kill("the plug-in did not answer within " + std::to_string(limitMs) + " ms");
            return false;
        }
        // The reply overwrites reply_, which is why a returned reply lasts only until the next
        // exchange.
        ssize_t got = recv(socket_, reply_.data(), reply_.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 means the helper closed its end, so Kill waits to learn why it ended.
        if (got <= 0) {
            Kill("");
            return false;
        }
        reply = reply_.data();
        replySize = size_t(got);
        return true;
    }
}

} // namespace vantorel
