/*
 * Implements the TCP client over non-blocking POSIX sockets. Connect resolves the name, tries each
 * address with a non-blocking connect and keeps the first one that completes. Write and ReadLine
 * loop on send and recv, and wait in PollUntil whenever the socket would block. Each call turns
 * its timeout into one deadline on entry, and all of its waits share that deadline, so retries and
 * partial transfers never stretch the limit. Bytes received past a line end stay in buffer_
 * between ReadLine calls; Connect and Close clear them, so a new connection never sees data from
 * the old one.
 */
#include "platform/TcpConnection.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;
// The longest single poll or condition wait while a stop flag may be set, so a stop is noticed
// within about this long.
constexpr int kStopPollMs = 100;

// Milliseconds left until the deadline. The value is clamped at 0, so a passed deadline gives a
// zero-length poll, and narrowed to int because the timeouts come in as int.
int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Polls `fd` for `events` until `end`, in slices short enough to notice a stop request.
// 1 ready, 0 timed out, -1 error, -2 stopped.
int PollUntil(int fd, short events, Clock::time_point end, const std::atomic<bool>* stop) {
    for (;;) {
        if (stop && stop->load()) return -2;
        int left = MsLeft(end);
        // Without a stop flag, one poll covers the whole remaining time.
        int slice = stop ? std::min(left, kStopPollMs) : left;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, slice);
        if (r > 0) return 1;
        // A signal that interrupts poll is not an error; the loop polls again with whatever time
        // is then left.
        if (r < 0 && errno != EINTR) return -1;
        // A zero-length poll that found nothing means the deadline had already passed before this
        // slice.
        if (r == 0 && left == 0) return 0;
        // A slice that ran out ends the wait only if the deadline has passed too; otherwise the
        // next slice starts after another stop check.
        if (r == 0 && MsLeft(end) == 0) return 0;
    }
}

// Resolves a host name within the time limit. The system resolver has no limit of its own
// that we control, so a name is looked up on a thread of its own; a lookup that outlives the
// limit finishes there and its result is dropped.
addrinfo* Resolve(const std::string& host, int port, Clock::time_point end,
                  const std::atomic<bool>* stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The host is first tried as a numeric address, which needs no lookup and so no thread; any
    // real name falls through to the threaded lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) return list;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        addrinfo* result = nullptr;
    };
    // The state is shared with the thread so it stays alive if this function returns early. The
    // thread frees a result nobody will take, under the same mutex that sets abandoned.
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) found = nullptr;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->abandoned) {
                if (found) freeaddrinfo(found);
            } else {
                lookup->result = found;
            }
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // If no thread could be started, the name is treated as unresolvable.
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
        // Stop and deadline are checked at least every kStopPollMs between wake-ups. Setting
        // abandoned under the lock hands the freeing of a late result to the thread.
        if ((stop && stop->load()) || Clock::now() >= end) {
            lookup->abandoned = true;
            return nullptr;
        }
        lookup->done.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    // Null when the lookup failed; otherwise the caller owns the list and frees it with
    // freeaddrinfo.
    return lookup->result;
}

} // namespace

bool TcpConnection::Connect(const std::string& host, int port, int timeoutMs,
                            const std::atomic<bool>* stop) {
    // Any previous connection is dropped first, so a failed Connect leaves the object closed.
    Close();
    if (host.empty() || port <= 0 || port > 65535) return false;
    // One deadline covers the lookup and every address. With timeoutMs 3000 and a lookup that
    // takes 1000 ms, the addresses share the remaining 2000 ms.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo* list = Resolve(host, port, end, stop);
    if (!list) return false;
    // The loop stops at the first address that connects, because fd_ is then set.
    for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
        int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // An in-progress connect has finished once the socket becomes writable; SO_ERROR then
        // tells success from refusal.
        if (r != 0 && errno == EINPROGRESS) {
            if (PollUntil(fd, POLLOUT, end, stop) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
            }
        }
        if (r == 0) {
            int one = 1;
            // Nagle's delay is turned off so short line writes go out at once.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
        } else {
            ::close(fd);
        }
        // Once the time is up, the remaining addresses are not tried.
        if (MsLeft(end) == 0) break;
    }
    freeaddrinfo(list);
    buffer_.clear();
    return fd_ >= 0;
}

void TcpConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

TcpConnection::Status TcpConnection::Write(const std::string& data, int timeoutMs,
                                           const std::atomic<bool>* stop) {
    if (fd_ < 0) return Status::Closed;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE here, instead of
        // raising SIGPIPE, which would end the process.
        ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The kernel buffer is full: wait for room within the shared deadline, then send the
            // rest.
            int r = PollUntil(fd_, POLLOUT, end, stop);
            if (r == 1) continue;
            return r == 0 ? Status::TimedOut : r == -2 ? Status::Stopped : Status::Failed;
        }
        return errno == EPIPE || errno == ECONNRESET ? Status::Closed : Status::Failed;
    }
    return Status::Ok;
}

TcpConnection::Status TcpConnection::ReadLine(std::string& line, int timeoutMs, size_t maxLength,
                                              const std::atomic<bool>* stop) {
    if (fd_ < 0) return Status::Closed;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Where the search for LF resumes, so bytes already examined are not scanned again after each
    // recv.
    size_t scanned = 0;
    for (;;) {
        size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos) {
            size_t len = lf;
            // A CR right before the LF belongs to the line end, not to the line.
            if (len > 0 && buffer_[len - 1] == '\r') --len;
            if (len > maxLength) return Status::TooLong;
            line.assign(buffer_, 0, len);
            // The line and its LF leave the buffer; any bytes after them wait for the next call.
            buffer_.erase(0, lf + 1);
            return Status::Ok;
        }
        // With no LF yet, the buffer may hold maxLength bytes plus a CR still waiting for its LF.
        // With maxLength 5, six buffered bytes keep reading and seven give TooLong.
        if (buffer_.size() > maxLength + 1) return Status::TooLong;
        scanned = buffer_.size();
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, size_t(n));
            continue;
        }
        // recv returning 0 means the peer closed its side.
        if (n == 0) return Status::Closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::Failed;
        int r = PollUntil(fd_, POLLIN, end, stop);
        if (r == 1) continue;
        return r == 0 ? Status::TimedOut : r == -2 ? Status::Stopped : Status::Failed;
    }
}

} // namespace vantorel
