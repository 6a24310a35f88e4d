/*
 * Keeps one running instance per record and lets later processes pass messages to it over a Unix
 * stream socket. TryBecomeInstance wins by taking an open-file-description lock on "<stem>.lock"
 * in a per-user folder and listening on "<stem>.sock". The host watches the channel's epoll
 * descriptor and calls HandlePending, which accepts senders, reads one request line from each,
 * queues the requests and delivers them in order to the MessageHandler. Forward opens one
 * connection per message and sends "MSG msg wParam lParam text". It then waits for "GO" when the
 * instance takes the request, followed by an "OK", "TEXT" or "ERR" line. A timer descriptor in the
 * same epoll set drops senders that stay quiet past their deadline.
 */
#include "client/InstanceChannel.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "client/CommandLine.h"
#include "support/Text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// One byte of sun_path stays zero as the terminator, which the memset in FillAddress supplies.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr size_t kMaxFileName = 200;
constexpr const char* kSocketExt = ".sock";
// Character limit for a config name passed in a copy-data message; the config-file message takes
// names of any length.
constexpr size_t kCopyDataChars = 255;

// Owns a descriptor and closes it at scope exit unless Release hands it on, so every early return
// leaves nothing open.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + strerror(errno);
}

// Clamped at 0, so a passed deadline makes poll return at once instead of blocking.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for fd to be ready; false when the deadline passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    // An interrupted poll retries with the time still left; any other error counts as not ready.
    while (true) {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool WriteAll(int fd, std::string_view data, Clock::time_point deadline, std::string* error) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE; the socket
        // is non-blocking, so a full buffer is waited out on POLLOUT until the deadline.
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) {
                *error = "timed out sending";
                return false;
            }
            continue;
        }
        *error = ErrnoText("send");
        return false;
    }
    return true;
}

// Reads lines from a sender or the instance, keeping what follows a line for the next one.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // One line without its "\n"; nullopt with *error on a timeout, a closed connection or a
    // line longer than the limit.
    std::optional<std::string> Next(Clock::time_point deadline, std::string* error) {
        while (true) {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            // The limit applies only to bytes held without a newline.
            if (buf_.size() > InstanceChannel::kMaxLineBytes) {
                *error = "line too long";
                return std::nullopt;
            }
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buf_.append(chunk, size_t(n));
                continue;
            }
            if (n == 0) {
                *error = "connection closed without an answer";
                return std::nullopt;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(fd_, POLLIN, deadline)) {
                    *error = "timed out";
                    return std::nullopt;
                }
                continue;
            }
            *error = ErrnoText("recv");
            return std::nullopt;
        }
    }

private:
    int fd_;
    std::string buf_;
};

// The whole field must be a number: empty text, trailing characters or a value out of T's range
// all give nullopt.
template <typename T> std::optional<T> ParseNumber(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Splits off the next blank-separated field.
std::string_view NextField(std::string_view& rest) {
    // Splits at the first single space: "12 0 0 a b" gives "12" and leaves "0 0 a b"; with no
    // space, the field is everything that was left and the rest becomes empty.
    size_t sp = rest.find(' ');
    std::string_view field = rest.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
    return field;
}

// A config file name from a message: the window reads up to the first zero byte; line breaks
// end it too, since they could never be part of a file name and would damage the settings.
std::string ConfigName(std::string_view text, size_t maxChars) {
    // The explicit length of 3 puts the zero byte into the set; a maxChars of 0 means no limit.
    size_t end = text.find_first_of(std::string_view("\0\r\n", 3));
    std::string name(text.substr(0, end));
    return maxChars ? Utf8Left(name, maxChars) : name;
}

bool PrepareFolder(const std::string& dir, std::string* error) {
    // An existing path is accepted here and checked next.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = ErrnoText(("cannot create " + dir).c_str());
        return false;
    }
    // The /tmp fallback is shared: use the folder only when it is ours and closed to others.
    struct stat st;
    // lstat, so a symbolic link in the folder's place fails the folder test instead of being
    // followed.
    if (lstat(dir.c_str(), &st) != 0) {
        *error = ErrnoText(dir.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = dir + " is not a folder of this user";
        return false;
    }
    // Permissions are tightened only when group or other bits are set.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        *error = ErrnoText(("cannot restrict " + dir).c_str());
        return false;
    }
    return true;
}

// Keeps lower-case letters, digits, '-', '_', ' ', and '.' after the first byte; everything else,
// upper-case letters included, becomes %XX in upper-case hex, so neither a '/' nor a leading '.'
// reaches the file name.
std::string EncodeName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    c == ' ' || (c == '.' && i > 0);
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

uint64_t Fnv1a(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string FileStem(const std::string& recordName, size_t folderLength) {
    const std::string_view prefix = kClientRecordPrefix;
    // Client records drop their prefix, while other records get a leading '@'. EncodeName always
    // escapes '@', so such a stem never equals a client record's stem.
    const bool client = recordName.compare(0, prefix.size(), prefix) == 0;
    const std::string lower = LowerCase(client ? recordName.substr(prefix.size()) : recordName);
    std::string stem = (client ? "" : "@") + EncodeName(lower);
    // Room left for the stem once the folder, the '/' and the extension fit in sun_path. ".lock"
    // is as long as ".sock", so the lock path fits too.
    size_t room = kMaxSocketPath > folderLength + 1 + strlen(kSocketExt)
                      ? kMaxSocketPath - folderLength - 1 - strlen(kSocketExt)
                      : 0;
    room = std::min(room, kMaxFileName);
    if (stem.size() <= room) return stem;
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(lower)));
    // A cut stem keeps room − 17 bytes and appends "~" plus 16 hex digits hashed from the
    // unescaped lower-case name: with room 100, a 150-byte stem becomes its first 83 bytes and the
    // 17-byte tail.
    size_t keep = room > 17 ? room - 17 : 0;
    // Never cut inside a %XX.
    size_t pct = stem.rfind('%', keep ? keep - 1 : 0);
    // With keep 83 and a '%' at 81, that escape would run to 83 (81 + 3 > 83), so the stem is cut
    // at 81 instead.
    if (keep && pct != std::string::npos && pct + 3 > keep) keep = pct;
    return stem.substr(0, keep) + "~" + hash;
}

// Whether some process holds the record's lock, tested without taking it.
bool LockHeld(const std::string& lockPath) {
    // A missing lock file means no instance; O_NOFOLLOW refuses a link in the file's place.
    int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    FdGuard guard(fd);
    struct flock fl {};
    // A zero start and length ask about the whole file; F_OFD_GETLK reports a conflicting lock by
    // changing l_type.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true; // cannot tell: keep waiting
    return fl.l_type != F_UNLCK;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.size() > kMaxSocketPath) return false;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Connects to the instance, waiting while it is still setting up its socket. -1 with *error
// when no process holds the record or the deadline passed.
// The socket `socketPath` ("<stem>.sock", its lock "<stem>.lock" beside it).
int Connect(const std::string& socketPath, Clock::time_point deadline, std::string* error) {
    // The lock path is the socket path with its extension replaced.
    const std::string lockPath =
        socketPath.substr(0, socketPath.size() - std::min(socketPath.size(), strlen(kSocketExt))) +
        ".lock";
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) {
        *error = "socket path too long: " + socketPath;
        return -1;
    }
    while (true) {
        // Each attempt opens a fresh socket, which the guard closes when that attempt fails.
        FdGuard fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.Get() < 0) {
            *error = ErrnoText("socket");
            return -1;
        }
        int r;
        do {
            r = connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        } while (r != 0 && errno == EINTR);
        if (r == 0) return fd.Release();
        const int err = errno;
        // A non-blocking connect finishes later: writability means it is done, and SO_ERROR tells
        // whether it worked.
        if (err == EINPROGRESS) {
            if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
                *error = "the instance did not accept in time";
                return -1;
            }
            int soErr = 0;
            socklen_t len = sizeof soErr;
            getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soErr, &len);
            if (soErr == 0) return fd.Release();
            errno = soErr;
            *error = ErrnoText("connect");
            return -1;
        }
        // ENOENT (no socket file) and ECONNREFUSED (no listener) may mean the instance is between
        // taking the lock and listening. EAGAIN means a full backlog and is waited out without the
        // lock test.
        if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) {
            errno = err;
            *error = ErrnoText("connect");
            return -1;
        }
        // No listener: either the instance is gone, or it holds the lock and is about to bind.
        if (err != EAGAIN && !LockHeld(lockPath)) {
            *error = "no instance is running";
            return -1;
        }
        if (Clock::now() >= deadline) {
            *error = "the instance did not accept in time";
            return -1;
        }
        // A short pause between attempts until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The text goes last, so spaces in it need no escaping, and EncodeWireText keeps line breaks out
// of it.
std::string RequestLine(const InstanceMessage& m) {
    return "MSG " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " +
           std::to_string(m.LParam) + " " + InstanceChannel::EncodeWireText(m.Text) + "\n";
}

std::optional<InstanceMessage> ParseRequest(std::string_view line) {
    if (NextField(line) != "MSG") return std::nullopt;
    auto msg = ParseNumber<int>(NextField(line));
    auto wParam = ParseNumber<long>(NextField(line));
    auto lParam = ParseNumber<long>(NextField(line));
    // Whatever follows the three numbers is the text, spaces included; an empty text is allowed.
    auto text = InstanceChannel::DecodeWireText(line);
    if (!msg || !wParam || !lParam || !text) return std::nullopt;
    return InstanceMessage{*msg, *wParam, *lParam, std::move(*text)};
}

// One line per request: ERR when the request was not delivered, TEXT for a text result, OK with
// the number otherwise.
std::string ReplyLine(const InstanceReply& r) {
    if (!r.Delivered) return "ERR " + InstanceChannel::EncodeWireText(r.Error) + "\n";
    if (r.IsText) return "TEXT " + InstanceChannel::EncodeWireText(r.Text) + "\n";
    return "OK " + std::to_string(r.Result) + "\n";
}

InstanceReply ParseReply(std::string_view line) {
    InstanceReply r;
    const std::string_view kind = NextField(line);
    if (kind == "OK") {
        if (auto n = ParseNumber<long>(line)) {
            r.Delivered = true;
            r.Result = *n;
            return r;
        }
    } else if (kind == "TEXT") {
        if (auto t = InstanceChannel::DecodeWireText(line)) {
            r.Delivered = true;
            r.IsText = true;
            r.Text = std::move(*t);
            return r;
        }
    } else if (kind == "ERR") {
        // An ERR whose text cannot be decoded still reads as refused, with "?" as the reason.
        r.Error = "refused: " + InstanceChannel::DecodeWireText(line).value_or("?");
        return r;
    }
    r.Error = "unreadable answer";
    return r;
}

} // namespace

std::string InstanceChannel::EncodeWireText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Control bytes, DEL and '%' itself become %XX, so the encoded text never holds a line
        // break; all other bytes, UTF-8 included, pass unchanged.
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::string> InstanceChannel::DecodeWireText(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters, so "%4" at the end fails, and so does a non-hex
        // digit; hex digits of either case are accepted.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string InstanceChannel::Folder() {
    // XDG_RUNTIME_DIR is used only when it is an absolute path to an existing folder, with its
    // trailing slashes removed.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string dir = runtime;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir + "/vantorel";
    }
    // Otherwise a folder per effective user id under /tmp, whose owner and permissions
    // PrepareFolder checks.
    return "/tmp/vantorel-" + std::to_string(geteuid());
}

std::string InstanceChannel::PathFor(const std::string& recordName, const std::string& extension) {
    const std::string dir = Folder();
    return dir + "/" + FileStem(recordName, dir.size()) + extension;
}

std::unique_ptr<InstanceChannel> InstanceChannel::TryBecomeInstance(const std::string& recordName,
                                                                    std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // *error stays empty when another process already holds the lock, so callers can tell a
    // running instance from a failure.
    error->clear();
    if (!PrepareFolder(Folder(), error)) return nullptr;
    const std::string lockPath = PathFor(recordName, ".lock");
    const std::string socketPath = PathFor(recordName, kSocketExt);
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) {
        *error = "socket path too long: " + socketPath;
        return nullptr;
    }

    // The lock file is created when missing and kept afterwards; only the lock on it matters.
    FdGuard lockFd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lockFd.Get() < 0) {
        *error = ErrnoText(lockPath.c_str());
        return nullptr;
    }
    // An open-file-description lock: held until this process ends or lets go, and testable by
    // forwarders without taking it.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(lockFd.Get(), F_OFD_SETLK, &fl) != 0) {
        // EAGAIN or EACCES means another instance holds the lock, and that case leaves *error
        // empty.
        if (errno != EAGAIN && errno != EACCES) *error = ErrnoText(lockPath.c_str());
        return nullptr;
    }

    // Whatever socket is there belongs to an instance that has ended.
    if (unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText(("cannot replace " + socketPath).c_str());
        return nullptr;
    }
    FdGuard listenFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listenFd.Get() < 0) {
        *error = ErrnoText("socket");
        return nullptr;
    }
    if (bind(listenFd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = ErrnoText(("cannot bind " + socketPath).c_str());
        return nullptr;
    }
    // Up to 64 senders can be pending; a full backlog is what the EAGAIN retry in Connect waits
    // out.
    if (listen(listenFd.Get(), 64) != 0) {
        *error = ErrnoText("listen");
        unlink(socketPath.c_str());
        return nullptr;
    }
    // One descriptor for the host to watch: the listening socket, every sender, and a timer
    // for dropping senders that go quiet.
    FdGuard pollFd(epoll_create1(EPOLL_CLOEXEC));
    FdGuard timerFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Once any step has failed, the remaining epoll_ctl calls are skipped, and the guards close
    // whatever was opened.
    bool ok = pollFd.Get() >= 0 && timerFd.Get() >= 0;
    ev.data.fd = listenFd.Get();
    ok = ok && epoll_ctl(pollFd.Get(), EPOLL_CTL_ADD, listenFd.Get(), &ev) == 0;
    ev.data.fd = timerFd.Get();
    ok = ok && epoll_ctl(pollFd.Get(), EPOLL_CTL_ADD, timerFd.Get(), &ev) == 0;
    if (!ok) {
        *error = ErrnoText("epoll");
        unlink(socketPath.c_str());
        return nullptr;
    }
    // The guards let go only here, after every step worked; from now on the destructor closes the
    // descriptors.
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(
        lockFd.Release(), listenFd.Release(), pollFd.Release(), timerFd.Release(), socketPath));
}

// Sender connections are closed first, without replies.
InstanceChannel::~InstanceChannel() {
    for (auto& [fd, c] : connections_) close(fd);
    // Unlinked while the lock is still held, so a new instance never loses its socket to us.
    unlink(socketPath_.c_str());
    close(listenFd_);
    close(timerFd_);
    close(pollFd_);
    close(lockFd_);
}

void InstanceChannel::Watch(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // ReadFrom takes a connection off the epoll set once its request is read, so a MOD failing
    // with ENOENT adds it back.
    if (epoll_ctl(pollFd_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
        epoll_ctl(pollFd_, EPOLL_CTL_ADD, fd, &ev);
}

// Removes every trace of a sender, its queue entry included, so a queued request never reaches
// Deliver once its connection is gone.
void InstanceChannel::Drop(int fd) {
    epoll_ctl(pollFd_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    connections_.erase(fd);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), fd), queue_.end());
}

// A reading connection's deadline is set only at accept, so the earliest deadline marks the sender
// that has waited longest without a full request.
void InstanceChannel::DropOldestReader() {
    int oldest = -1;
    for (const auto& [fd, c] : connections_)
        if (c.state == State::Reading &&
            (oldest < 0 || c.deadline < connections_.at(oldest).deadline))
            oldest = fd;
    if (oldest >= 0) Drop(oldest);
}

bool InstanceChannel::AcceptAll() {
    bool any = false;
    while (true) {
        // Loops until accept fails with EAGAIN or another error; EINTR and an aborted pending
        // connection try again.
        int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return any;
        }
        any = true;
        ucred peer{};
        socklen_t len = sizeof peer;
        // Only peers with this process's effective user id are kept.
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
            close(c);
            continue;
        }
        // Silent senders must not crowd out real ones.
        if (connections_.size() >= kMaxConnections) DropOldestReader();
        // When there is no reader to drop, the newcomer is refused.
        if (connections_.size() >= kMaxConnections) {
            close(c);
            continue;
        }
        Connection& conn = connections_[c];
        // A sender has idleLimitMs_ to complete its request line.
        conn.deadline = Clock::now() + std::chrono::milliseconds(idleLimitMs_);
        Watch(c, EPOLLIN);
    }
}

// Reads what the sender has sent; true when the connection changed state or went away.
bool InstanceChannel::ReadFrom(int fd, Connection& c) {
    char buf[4096];
    while (true) {
        // Never past the request line: what follows it (a withdrawal) is looked at later.
        const size_t nl = c.in.find('\n');
        if (nl != std::string::npos) {
            auto message = ParseRequest(std::string_view(c.in).substr(0, nl));
            c.in.clear();
            // The connection leaves the epoll set while queued, so data after the line, or a
            // hangup, does not wake the host before delivery.
            epoll_ctl(pollFd_, EPOLL_CTL_DEL, fd, nullptr);
            if (!message) {
                Finish(fd, c, "ERR unreadable request\n");
                return true;
            }
            c.message = std::move(*message);
            c.state = State::Queued;
            queue_.push_back(fd);
            return true;
        }
        if (c.in.size() > kMaxLineBytes) {
            epoll_ctl(pollFd_, EPOLL_CTL_DEL, fd, nullptr);
            Finish(fd, c, "ERR request too long\n");
            return true;
        }
        // Peeks first, then takes bytes up to and including the newline, so anything after the
        // request stays in the socket for the probe in HandlePending.
        ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK);
        if (n > 0) {
            // Take bytes up to the line's end only.
            const void* end = memchr(buf, '\n', size_t(n));
            const size_t take = end ? size_t(static_cast<const char*>(end) - buf) + 1 : size_t(n);
            n = recv(fd, buf, take, 0);
            if (n > 0) c.in.append(buf, size_t(n));
            continue;
        }
        // The sender closed before finishing its line.
        if (n == 0) {
            Drop(fd);
            return true;
        }
        if (errno == EINTR) continue;
        // Nothing more to read for now; the connection stays in the Reading state.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        Drop(fd);
        return true;
    }
}

// Writes what the reply has left; true when the connection is done with (and closed).
bool InstanceChannel::Flush(int fd, Connection& c) {
    while (!c.out.empty()) {
        // Any send error other than EINTR or EAGAIN ends the connection the same way a finished
        // reply does.
        ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest of the reply waits for writability, still bounded by the Writing deadline.
            Watch(fd, EPOLLOUT);
            return false;
        }
        break;
    }
    Drop(fd);
    return true;
}

// The deadline restarts for writing the reply.
void InstanceChannel::Finish(int fd, Connection& c, const std::string& reply) {
    c.state = State::Writing;
    c.out += reply;
    c.deadline = Clock::now() + std::chrono::milliseconds(idleLimitMs_);
    Flush(fd, c);
}

void InstanceChannel::ArmTimer() {
    // Queued connections wait on the host, not on the sender, so their deadlines do not count.
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [fd, c] : connections_)
        if (c.state != State::Queued) next = std::min(next, c.deadline);
    itimerspec spec{};
    if (next != Clock::time_point::max()) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
        // At least 1 ms, because a zero it_value would disarm the timer; with no deadline at all,
        // the zero spec does disarm it.
        ns = std::max<long long>(ns, 1000000);
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
    }
    timerfd_settime(timerFd_, 0, &spec, nullptr);
}

bool InstanceChannel::HandlePending(MessageHandler& handler,
                                    const std::function<bool()>& canDeliver) {
    // A delivery that runs the host's events comes back here: the outer call goes on.
    if (serving_) return false;
    serving_ = true;
    // Clears serving_ on every exit, exceptions included.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{serving_};

    uint64_t expirations;
    // Reading the non-blocking timer clears its readiness; a fired timer counts as work even when
    // no connection has expired.
    bool did = read(timerFd_, &expirations, sizeof expirations) > 0;
    did = AcceptAll() || did;

    const auto now = Clock::now();
    // The ids are copied first, since ReadFrom, Flush and Drop erase entries from connections_.
    std::vector<int> fds;
    for (const auto& [fd, c] : connections_) fds.push_back(fd);
    for (int fd : fds) {
        auto it = connections_.find(fd);
        if (it == connections_.end()) continue;
        Connection& c = it->second;
        // Expired readers and writers are dropped; queued connections never expire here.
        if (c.state != State::Queued && now >= c.deadline) {
            Drop(fd);
            did = true;
        } else if (c.state == State::Reading) {
            did = ReadFrom(fd, c) || did;
        } else if (c.state == State::Writing) {
            did = Flush(fd, c) || did;
        }
    }

    // canDeliver can hold the queue back; whatever stays queued is delivered on a later call.
    while (!queue_.empty() && (!canDeliver || canDeliver())) {
        const int fd = queue_.front();
        queue_.pop_front();
        did = true;
        auto it = connections_.find(fd);
        if (it == connections_.end()) continue;
        // A sender that gave up (closed, or shut its writing side) has withdrawn its request.
        char probe;
        ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        // A peek of zero bytes means the sender shut its writing side or closed, while bytes
        // waiting after the request do not withdraw it. "GO" must go out whole before delivery, so
        // a sender that hears it knows the request was taken.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            send(fd, "GO\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT) != 3) {
            Drop(fd);
            continue;
        }
        // Copied, since delivery may drop the connection and erase its message.
        const InstanceMessage message = it->second.message;
        InstanceReply reply;
        try {
            reply = Deliver(handler, message);
        } catch (const std::exception& e) {
            reply = {};
            reply.Error = e.what();
            if (auto again = connections_.find(fd); again != connections_.end())
                Finish(fd, again->second, ReplyLine(reply));
            ArmTimer();
            throw;
        }
        // The handler may have run events that dropped it (the client closing).
        if (auto again = connections_.find(fd); again != connections_.end())
            Finish(fd, again->second, ReplyLine(reply));
    }
    ArmTimer();
    return did;
}

InstanceReply InstanceChannel::Deliver(MessageHandler& handler, const InstanceMessage& m) {
    InstanceReply r;
    // Copy-data is always reported as delivered with Result 0; only the config-file kind reaches
    // the handler, with the name cut to kCopyDataChars characters.
    if (m.Msg == kMsgCopyData) {
        r.Delivered = true;
        if (m.LParam == kCopyDataConfigFile)
            handler.CopyData(kCopyDataConfigFile, ConfigName(m.Text, kCopyDataChars));
        return r;
    }
    // Any other message outside kMsgFirst–kMsgLast is refused as undelivered.
    if (m.Msg < kMsgFirst || m.Msg > kMsgLast) {
        r.Error = "unknown message " + std::to_string(m.Msg);
        return r;
    }
    r.Delivered = true;
    if (m.Msg == kMsgConfigFile) {
        handler.ConfigFileMessage(ConfigName(m.Text, 0));
    } else if (m.Msg == kMsgProxySetting && (m.WParam < kProxyFirst || m.WParam > kProxyLast)) {
        r.Result = -1;
    } else if (ReturnsText(m.Msg)) {
        r.IsText = true;
        r.Text = handler.TextMessage(m.Msg, m.WParam);
    } else {
        r.Result = handler.Message(m.Msg, m.WParam, m.LParam);
    }
    return r;
}

std::vector<InstanceReply> InstanceChannel::Forward(const std::string& recordName,
                                                    const std::vector<InstanceMessage>& messages,
                                                    int limitMs, int replyLimitMs) {
    return ForwardToSocket(PathFor(recordName, kSocketExt), messages, limitMs, replyLimitMs);
}

std::vector<InstanceReply> InstanceChannel::ForwardToSocket(const std::string& socketPath,
                                                            const std::vector<InstanceMessage>& messages,
                                                            int limitMs, int replyLimitMs) {
    // One reply per message, in order, and each message gets its own connection.
    std::vector<InstanceReply> replies(messages.size());
    std::string stopped;
    for (size_t i = 0; i < messages.size(); ++i) {
        InstanceReply& reply = replies[i];
        // After the first failure, the remaining messages are not sent, and each of their replies
        // names the reason.
        if (!stopped.empty()) {
            reply.Error = "not sent: " + stopped;
            continue;
        }
        const std::string request = RequestLine(messages[i]);
        // The limit plus one byte for the newline, matching what the instance reads.
        if (request.size() > kMaxLineBytes + 1) {
            reply.Error = "message too long";
            continue;
        }
        // limitMs covers connecting, sending, and hearing GO or a reply.
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        std::string error;
        FdGuard fd(Connect(socketPath, deadline, &error));
        LineReader reader(fd.Get());
        std::optional<std::string> line;
        if (fd.Get() >= 0 && WriteAll(fd.Get(), request, deadline, &error)) {
            line = reader.Next(deadline, &error);
            if (!line && error == "timed out") {
                // Withdraw it, then hear whether the instance took it up in the meantime: it
                // either answers "GO" or drops us, and it takes nothing up after this.
                shutdown(fd.Get(), SHUT_WR);
                std::string ignored;
                // The grace period is at most one second.
                const auto grace =
                    Clock::now() + std::chrono::milliseconds(std::min(limitMs, 1000));
                line = reader.Next(grace, &ignored);
                // Any line other than GO during the grace period counts as no answer.
                if (line && *line != "GO") line.reset();
            }
        }
        if (!line) {
            if (error == "timed out") error = "no answer within " + std::to_string(limitMs) + " ms";
            reply.Error = error;
            stopped = error;
            continue;
        }
        // Without GO, the line is the reply itself, as when the instance could not read the
        // request.
        if (*line == "GO") {
            reply.Taken = true;
            // Once the request is taken, the reply gets its own replyLimitMs.
            line = reader.Next(Clock::now() + std::chrono::milliseconds(replyLimitMs), &error);
            if (!line) {
                if (error == "timed out")
                    error = "taken, but no answer within " + std::to_string(replyLimitMs) + " ms";
                reply.Error = error;
                stopped = error;
                continue;
            }
        }
        // Taken is carried over, because ParseReply starts a fresh reply.
        const bool taken = reply.Taken;
        reply = ParseReply(*line);
        reply.Taken = taken;
    }
    return replies;
}

} // namespace vantorel
