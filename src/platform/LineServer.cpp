/*
 * Serves a line-based protocol over TCP on one non-blocking socket, with epoll. Listen resolves
 * and binds the address; Poll then accepts connections, reads input, passes each complete line to
 * the handler and queues its reply, and sends queued replies as the socket allows. Each connection
 * keeps an input buffer, an output buffer and flags for reading and closing once written, and
 * UpdateEvents keeps its epoll mask in step with them. Run loops until stop is set, calling an
 * optional tick; ServeReady does one non-blocking pass for a caller with its own loop. Idle
 * connections are dropped on a timer.
 */
#include "platform/LineServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vantorel {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SplitAddress(const std::string& address, std::string& host, std::string& port) {
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "127.0.0.1";
    if (port.empty() || port.size() > 5) return false;
    for (char ch : port)
        if (ch < '0' || ch > '9') return false;
    return std::stoi(port) <= 65535;
}

} // namespace

LineServer::LineServer(Handler handler, std::string tooLong, LineServerLimits limits)
    : handler_(std::move(handler)), tooLong_(std::move(tooLong)), limits_(limits) {}

LineServer::~LineServer() {
    for (auto& [fd, c] : connections_) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (spareFd_ >= 0) ::close(spareFd_);
}

bool LineServer::Listen(const std::string& address, std::string& error) {
    std::string host, port;
    if (!SplitAddress(address, host, port)) {
        error = "bad listen address " + address + " (ADDR:PORT wanted)";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); r != 0 || !list) {
        error = "cannot resolve " + host + ": " + gai_strerror(r);
        return false;
    }
    // Only the first resolved address is used.
    int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, 512) != 0) {
        error = "cannot listen on " + address + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        freeaddrinfo(list);
        return false;
    }
    freeaddrinfo(list);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // port_ is the port actually bound, the one the kernel chose when 0 was asked for.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    // Held in reserve, to be given up when descriptors run out in Accept.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    // On this failure listenFd_ is already set; the destructor closes it.
    if (epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        error = std::string("cannot watch the socket: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void LineServer::UpdateEvents(int fd, Connection& c) {
    epoll_event ev{};
    // EPOLLIN only while reading and EPOLLOUT only while output waits; EPOLLRDHUP is always asked
    // for.
    ev.events = (c.Reading ? uint32_t(EPOLLIN) : 0u) | (c.Out.empty() ? 0u : uint32_t(EPOLLOUT)) |
                uint32_t(EPOLLRDHUP);
    ev.data.fd = fd;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
}

// Erases the connection, so a Connection& a caller holds is dangling afterwards; every caller
// returns or moves on at once.
void LineServer::Drop(int fd) {
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections_.erase(fd);
}

void LineServer::Accept(int64_t nowMs) {
    for (;;) {
        // Accepts until the backlog is empty; any error other than running out of descriptors ends
        // the loop.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
            // Out of descriptors: the waiting connection would keep the listening socket
            // readable and the loop spinning. Take it with the spare descriptor and close it.
            ::close(spareFd_);
            int refused = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) ::close(refused);
            spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            continue;
        }
        if (fd < 0) return;
        // Connections past the limit are accepted and closed at once, not left waiting.
        if (int(connections_.size()) >= limits_.MaxConnections) {
            ::close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        // Creates the connection's entry, stamped now so the idle timer starts from here.
        connections_[fd].LastActiveMs = nowMs;
    }
}

void LineServer::OnReadable(int fd, Connection& c, int64_t nowMs) {
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // The client has closed its side while replies are still queued.
    if (n == 0 && !c.Out.empty()) {
        // The client has finished sending; it still gets the replies it asked for.
        c.Reading = false;
        c.CloseAfterWrite = true;
        UpdateEvents(fd, c);
        return;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(fd);
        return;
    }
    // EAGAIN or EINTR: nothing was read, nothing changes.
    if (n < 0) return;
    c.LastActiveMs = nowMs;
    c.In.append(chunk, size_t(n));
    size_t start = 0;
    for (;;) {
        size_t lf = c.In.find('\n', start);
        if (lf == std::string::npos) break;
        // A "\r\n" ending is taken as "\n"; the '\r' is not part of the line.
        size_t end = lf > start && c.In[lf - 1] == '\r' ? lf - 1 : lf;
        bool close = false;
        // A line over the limit gets tooLong_ as its reply and closes the connection; the handler
        // never sees it.
        if (end - start > limits_.MaxRequestLine)
            c.Out += tooLong_, close = true;
        else
            c.Out += handler_(c.In.substr(start, end - start), close);
        start = lf + 1;
        // After a close, the lines already received but not handled are thrown away.
        if (close) {
            c.CloseAfterWrite = true;
            c.Reading = false;
            c.In.clear();
            start = 0;
            break;
        }
    }
    // Keeps only the unfinished line.
    c.In.erase(0, start);
    // An unfinished line may be one byte over the limit for a trailing '\r'; with MaxRequestLine
    // 1024, 1026 bytes still without '\n' get tooLong_.
    if (c.In.size() > limits_.MaxRequestLine + 1) {
        c.Out += tooLong_;
        c.CloseAfterWrite = true;
        c.Reading = false;
        c.In.clear();
    }
    // Stops reading while too much output waits; OnWritable starts reading again once it is all
    // sent.
    if (c.Out.size() > limits_.MaxPendingOutput) c.Reading = false;
    // Gives back a buffer grown large once it is empty.
    if (c.In.capacity() > 4 * limits_.MaxRequestLine && c.In.empty()) std::string().swap(c.In);
    // Sends the replies at once rather than waiting for an EPOLLOUT event.
    OnWritable(fd, c, nowMs);
}

void LineServer::OnWritable(int fd, Connection& c, int64_t nowMs) {
    while (!c.Out.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error drops the connection
        // instead.
        ssize_t n = ::send(fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.Out.erase(0, size_t(n));
            c.LastActiveMs = nowMs;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Drop(fd);
        return;
    }
    if (c.Out.empty()) {
        if (c.CloseAfterWrite) {
            Drop(fd);
            return;
        }
        // Gives back an output buffer over 64 KB once all is sent.
        if (c.Out.capacity() > 64 * 1024) std::string().swap(c.Out);
        c.Reading = true;
    }
    UpdateEvents(fd, c);
}

void LineServer::DropIdle(int64_t nowMs) {
    const int64_t limit = int64_t(limits_.IdleSeconds) * 1000;
    // Collected first, because Drop erases from the map being walked.
    std::vector<int> idle;
    for (auto& [fd, c] : connections_)
        if (nowMs - c.LastActiveMs >= limit) idle.push_back(fd);
    for (int fd : idle) Drop(fd);
}

void LineServer::CheckIdle(int64_t nowMs) {
    if (nowMs < nextIdleCheck_) return;
    DropIdle(nowMs);
    // The next check comes a quarter of the idle time later, kept between 50 and 1000 ms:
    // IdleSeconds 2 gives 500 ms, 60 gives 1000 ms.
    nextIdleCheck_ = nowMs + std::min(1000, std::max(limits_.IdleSeconds * 1000 / 4, 50));
}

void LineServer::Poll(int waitMs, int64_t nowMs) {
    epoll_event events[256];
    int n = epoll_wait(epollFd_, events, 256, waitMs);
    // A negative nowMs means the clock is read here.
    const int64_t now = nowMs >= 0 ? nowMs : NowMs();
    for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listenFd_) {
            Accept(now);
            continue;
        }
        auto it = connections_.find(fd);
        // The connection may have been dropped by an earlier event of the same batch.
        if (it == connections_.end()) continue;
        uint32_t ev = events[i].events;
        if (ev & (EPOLLERR | EPOLLHUP)) {
            Drop(fd);
            continue;
        }
        // Only one handler per event; reading comes first, and OnReadable also sends what it
        // queued.
        if (ev & EPOLLIN)
            OnReadable(fd, it->second, now);
        else if (ev & EPOLLOUT)
            OnWritable(fd, it->second, now);
        else if (ev & EPOLLRDHUP)
            Drop(fd);
    }
}

void LineServer::ServeReady(int64_t nowMs) {
    // Does nothing before a successful Listen.
    if (epollFd_ < 0) return;
    Poll(0, nowMs);
    CheckIdle(nowMs);
}

void LineServer::Run(const std::atomic<bool>& stop, const std::function<void()>& tick, int tickMs) {
    if (epollFd_ < 0) return;
    int64_t nextTick = NowMs();
    // The first idle check comes a second after the loop starts.
    nextIdleCheck_ = NowMs() + 1000;
    while (!stop.load()) {
        int64_t now = NowMs();
        if (tick && now >= nextTick) {
            tick();
            nextTick = now + std::max(tickMs, 1);
        }
        CheckIdle(now);
        int64_t wake = std::min(nextIdleCheck_, tick ? nextTick : nextIdleCheck_);
        // Sleeps until the next tick or idle check, but at most 200 ms, so a stop request is seen
        // within that time.
        Poll(int(std::clamp<int64_t>(wake - NowMs(), 0, 200)), -1);
    }
}

} // namespace vantorel
