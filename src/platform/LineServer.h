#pragma once
// A server of one-line requests on non-blocking sockets under epoll, on one thread: each line
// a client sends is handed to the handler, whose reply bytes go back in order. Request lines
// have a length limit, idle connections are closed, and a client that does not read its
// replies is not read from until it does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace vantorel {

struct LineServerLimits {
    size_t MaxRequestLine = 1024;
    int IdleSeconds = 60;
    int MaxConnections = 4096;
    size_t MaxPendingOutput = 256 * 1024;
};

class LineServer {
public:
    // The reply to one request line (without its line end); set `close` to end the connection
    // once the reply is sent. `tooLong` is the reply to a line over the limit (then closed).
    using Handler = std::function<std::string(const std::string& line, bool& close)>;

    LineServer(Handler handler, std::string tooLong, LineServerLimits limits = {});
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // "ADDR:PORT", "[v6]:PORT" or ":PORT" (127.0.0.1); port 0 picks a free one. False with
    // `error` set.
    bool Listen(const std::string& address, std::string& error);
    int Port() const { return port_; }

    // Serves until `stop` is set (looked at least every 200 ms); `tick` runs every `tickMs`
    // on the same thread.
    void Run(const std::atomic<bool>& stop, const std::function<void()>& tick = {},
             int tickMs = 1000);
    // For an outside event loop: EventFd is readable whenever something waits; ServeReady
    // handles what does without blocking and closes connections idle at `nowMs` (a steady
    // clock in milliseconds, the same one at every call). -1 before Listen.
    int EventFd() const { return epollFd_; }
    void ServeReady(int64_t nowMs);
    size_t Connections() const { return connections_.size(); }

private:
    struct Connection {
        std::string In;
        std::string Out;
        int64_t LastActiveMs = 0;
        bool CloseAfterWrite = false;
        bool Reading = true;
    };

    void Accept(int64_t nowMs);
    void OnReadable(int fd, Connection& c, int64_t nowMs);
    void OnWritable(int fd, Connection& c, int64_t nowMs);
    void UpdateEvents(int fd, Connection& c);
    void Drop(int fd);
    void DropIdle(int64_t nowMs);
    void CheckIdle(int64_t nowMs);
    // Waits up to `waitMs` and handles what is ready at `nowMs` (-1: the clock after the wait).
    void Poll(int waitMs, int64_t nowMs);

    Handler handler_;
    std::string tooLong_;
    LineServerLimits limits_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int spareFd_ = -1; // given up to refuse a connection when out of descriptors
    int port_ = 0;
    int64_t nextIdleCheck_ = 0;
    std::unordered_map<int, Connection> connections_;
};

} // namespace vantorel
