/*
 * Chooses the active Shell, which is the installed one or else the Linux one, and turns
 * backslashes into slashes. It splits command lines by the quoting rules of Windows command lines.
 * It starts programs detached through a double fork, so the grandchild is reparented and never has
 * to be reaped here, while a close-on-exec pipe carries a failed exec's errno back to the caller.
 */
#include "platform/Shell.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel {

Shell& LinuxShell();  // platform/linux

namespace {
Shell* g_shell = nullptr;
}  // namespace

Shell& SystemShell() { return g_shell ? *g_shell : LinuxShell(); }
void SetSystemShell(Shell* shell) { g_shell = shell; }

// Each backslash becomes a slash: "C:\a\b" gives "C:/a/b".
std::string NativePath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// After the program name, 2n backslashes before a quote give n backslashes and toggle quoting, and
// 2n+1 give n backslashes and a literal quote. Other backslashes stay as they are. For a\\"b c"
// the result is a\b c.
std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    auto blank = [&](size_t k) { return k < s.size() && (s[k] == ' ' || s[k] == '\t'); };
    while (blank(i)) ++i;
    if (i >= s.size()) return args;
    // The program name: up to the next blank, or inside quotes; no escapes.
    std::string prog;
    // A quoted program name ends at the next quote and keeps its backslashes; text right after the
    // closing quote starts the next argument.
    if (s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') prog += s[i++];
        if (i < s.size()) ++i;
    } else {
        while (i < s.size() && !blank(i)) prog += s[i++];
    }
    args.push_back(prog);
    while (true) {
        while (blank(i)) ++i;
        if (i >= s.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !blank(i))) {
            if (s[i] == '\\') {
                size_t n = 0;
                while (i < s.size() && s[i] == '\\') ++n, ++i;
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (s[i] == '"') {
                // Inside quotes, a doubled quote gives one literal quote.
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir,
                   std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "empty command";
        return false;
    }
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int fds[2];
    // Close-on-exec: a successful exec closes the write end, so the read below sees end of file,
    // meaning success.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        if (error) *error = strerror(errno);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        close(fds[0]);
        // The intermediate child exits at once, so the grandchild is reparented and only the
        // intermediate child is reaped here.
        if (fork() != 0) _exit(0);
        // A session of its own keeps signals meant for this terminal away from it.
        setsid();
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            int e = errno;
            (void)!write(fds[1], &e, sizeof e);
            _exit(127);
        }
        execvp(cargv[0], cargv.data());
        int e = errno;
        (void)!write(fds[1], &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErr = 0;
    ssize_t n;
    // Blocks until the grandchild execs, which closes the pipe, or writes its errno and exits.
    while ((n = read(fds[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    // A whole int read means the chdir or the exec failed with that errno.
    if (n == sizeof childErr) {
        if (error) *error = strerror(childErr);
        return false;
    }
    return true;
}

}  // namespace vantorel
