#pragma once
// Starts a private Xvfb on a display number the server picks itself. Test programs run side by
// side: choosing a free number here and handing it to Xvfb races with the others (two servers
// aim at one number, the loser ends, and its test talks to the winner's server until that
// one goes away). Xvfb's -displayfd takes the number under its own lock and says which it took.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vantorel::testing {

// The server's process id and its display (":N") in `display`; -1 when it did not come up
// within `timeoutMs`. Standard output and error go to /dev/null. The server never resets: a
// reset when its last client leaves (a probe, a compositor that ended) refuses the clients that
// connect meanwhile.
inline pid_t StartXvfb(const std::vector<std::string>& extraArgs, std::string& display,
                       int timeoutMs = 20000) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const int out = dup(fds[1]);  // without close-on-exec
        std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(out), "-screen", "0",
                                      "640x480x24"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        argv.insert(argv.end(), {"-noreset", "-nolisten", "tcp"});
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid > 0 && number.find('\n') == std::string::npos) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        char buf[16];
        const ssize_t n = r > 0 ? read(fds[0], buf, sizeof buf) : 0;
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    display = ":" + number.substr(0, number.find('\n'));
    return pid;
}

} // namespace vantorel::testing
