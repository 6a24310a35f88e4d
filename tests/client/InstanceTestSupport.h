#pragma once
// Instances in other processes for the instance-control tests: a socket folder of this test
// run, a handler that records what it was sent, and a forked instance that serves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "client/InstanceChannel.h"
#include "client/MessageHandler.h"

namespace vantorel::testing {

// Sockets go to a folder of this test run, never the user's.
inline const std::string& UseTestSocketFolder() {
    static const std::string dir = [] {
        std::string d = "/tmp/vantorel-inst-test-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::filesystem::remove_all("/tmp/vantorel-inst-test-" + std::to_string(getpid()));
        });
        return d;
    }();
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

// Answers as a window would and writes one line per call to logFd.
class RecordingHandler : public MessageHandler {
public:
    explicit RecordingHandler(int logFd) : logFd_(logFd) {}
    int Message(int msg, long wParam, long lParam) override {
        Log("M " + std::to_string(msg) + " " + std::to_string(wParam) + " " +
            std::to_string(lParam));
        switch (msg) {
        case 39999:
            return 1;
        case 40001: {
            int before = paused_;
            paused_ = wParam == 1;
            return before;
        }
        case 40010:
            return paused_ = !paused_;
        case 40004:
            closed = true;
            return 0;
        default:
            return 0;
        }
    }
    std::string TextMessage(int msg, long wParam) override {
        Log("T " + std::to_string(msg) + " " + std::to_string(wParam));
        if (msg == 40020) return "W\xC3\xB6rk";
        if (msg == 40021) return "50% a\nb";
        return "text " + std::to_string(msg) + " " + std::to_string(wParam);
    }
    void ConfigFileMessage(const std::string& name) override { Log("F " + name); }
    void CopyData(int id, std::string data) override {
        Log("C " + std::to_string(id) + " " + data);
    }
    bool closed = false;

private:
    void Log(const std::string& line) {
        std::string l = line + "\n";
        (void)!write(logFd_, l.data(), l.size());
    }
    int logFd_;
    int paused_ = 0;
};

// An instance in a child process. serve false: it takes the record and never answers.
class InstanceProcess {
public:
    InstanceProcess(const std::string& record, bool serve) {
        int ready[2], log[2], stop[2];
        if (pipe(ready) || pipe(log) || pipe(stop)) ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(log[0]);
            close(stop[1]);
            auto channel = InstanceChannel::TryBecomeInstance(record);
            char r = channel ? 'W' : 'F';
            (void)!write(ready[1], &r, 1);
            if (!channel) _exit(1);
            RecordingHandler handler(log[1]);
            while (!handler.closed) {
                pollfd fds[2] = {{channel->Fd(), short(serve ? POLLIN : 0), 0},
                                 {stop[0], POLLIN, 0}};
                if (poll(fds, 2, 20000) <= 0 || fds[1].revents) break;
                if (fds[0].revents) channel->HandlePending(handler);
            }
            channel.reset();
            _exit(0);
        }
        close(ready[1]);
        close(log[1]);
        close(stop[0]);
        logFd_ = log[0];
        stopFd_ = stop[1];
        char r = 0;
        won_ = read(ready[0], &r, 1) == 1 && r == 'W';
        close(ready[0]);
    }
    ~InstanceProcess() {
        Stop();
        close(logFd_);
    }
    bool Won() const { return won_; }
    pid_t Pid() const { return pid_; }
    // Ends the child (a clean exit, unless it was killed) and returns what its handler logged.
    std::string Stop() {
        if (stopFd_ >= 0) {
            close(stopFd_);
            stopFd_ = -1;
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            char buf[4096];
            ssize_t n;
            while ((n = read(logFd_, buf, sizeof buf)) > 0) log_.append(buf, size_t(n));
        }
        return log_;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        Stop();
    }

private:
    pid_t pid_ = -1;
    int logFd_ = -1;
    int stopFd_ = -1;
    bool won_ = false;
    std::string log_;
};

} // namespace vantorel::testing
