#pragma once
// A TCP server on 127.0.0.1 for tests: every accepted connection gets a thread that runs the
// test's script on a ScriptedPeer. Destruction closes every socket and joins every thread.
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantorel::nettest {

class ScriptedPeer {
public:
    ScriptedPeer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
    // A line without its line end; false when the peer closed, the server stops or 10 s pass.
    bool ReadLine(std::string& line) {
        size_t lf;
        while ((lf = in_.find('\n')) == std::string::npos)
            if (!Fill()) return false;
        line = in_.substr(0, lf > 0 && in_[lf - 1] == '\r' ? lf - 1 : lf);
        in_.erase(0, lf + 1);
        return true;
    }
    // Exactly `n` bytes, on the same terms.
    bool Read(void* out, size_t n) {
        while (in_.size() < n)
            if (!Fill()) return false;
        in_.copy(static_cast<char*>(out), n);
        in_.erase(0, n);
        return true;
    }
    // What came from the peer and was not read yet.
    std::string TakeBuffered() { return std::exchange(in_, std::string()); }
    int Fd() const { return fd_; }
    bool Stopping() const { return stop_; }
    void Send(const std::string& bytes) {
        (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Waits until the server stops or the peer closes: a stalled server.
    void Stall() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[256];
                if (recv(fd_, buf, sizeof buf, 0) <= 0) return;
            }
        }
    }

private:
    // More bytes from the peer; false when it closed, the server stops or 10 s pass.
    bool Fill() {
        for (int waited = 0; waited < 10000 && !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) == 0) {
                waited += 50;
                continue;
            }
            char buf[1024];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in_.append(buf, size_t(n));
            return true;
        }
        return false;
    }

    int fd_;
    const std::atomic<bool>& stop_;
    std::string in_;
};

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedPeer& peer, int connection)>;

    // port 0 picks a free port.
    explicit ScriptedServer(Script script, int port = 0) : script_(std::move(script)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0)
            return;
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : peers_) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : fds_) close(fd);
        close(fd_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            int index = accepted_++;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                fds_.push_back(c);
            }
            peers_.emplace_back([this, c, index] {
                ScriptedPeer peer(c, stop_);
                script_(peer, index);
                shutdown(c, SHUT_RDWR);
            });
        }
    }

    Script script_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> peers_;
    std::mutex mutex_;
    std::vector<int> fds_;
};

} // namespace vantorel::nettest
