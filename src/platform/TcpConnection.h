#pragma once
// A TCP client connection with line reads and whole writes, each under a time limit. Reads and
// writes look at an optional stop flag every 100 ms so a worker can be stopped mid-call.
#include <atomic>
#include <string>

namespace vantorel {

class TcpConnection {
public:
    enum class Status { Ok, TimedOut, Closed, Failed, Stopped, TooLong };

    TcpConnection() = default;
    ~TcpConnection() { Close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves `host` and connects within `timeoutMs`: the name lookup and every address
    // tried share the limit.
    bool Connect(const std::string& host, int port, int timeoutMs,
                 const std::atomic<bool>* stop = nullptr);
    bool Connected() const { return fd_ >= 0; }
    void Close();

    // Sends all of `data`.
    Status Write(const std::string& data, int timeoutMs, const std::atomic<bool>* stop = nullptr);
    // One line without its line end (LF, with a CR before it removed). A line longer than
    // `maxLength` gives TooLong. Bytes after the line stay buffered for the next read.
    Status ReadLine(std::string& line, int timeoutMs, size_t maxLength = 65536,
                    const std::atomic<bool>* stop = nullptr);

    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string buffer_;
};

} // namespace vantorel
