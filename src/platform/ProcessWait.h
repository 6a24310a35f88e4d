#pragma once
// Programs started so that the caller can wait for them, always with a time limit.
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel {

// A started program. One that is still running when this object goes is reaped in the
// background, so it never lingers as a zombie.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) in a session of its own with no inherited descriptors
    // beyond stdin, stdout and stderr. False, with the reason in *error, when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::string& workDir,
               std::string* error = nullptr);

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits at most `ms` for the program to end. True when it has ended (and was reaped) or
    // there is none.
    bool WaitFor(int ms);
    // Stops waiting for good; a running program goes to the background reaper.
    void Release();

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

// Opens a document, folder or URL, or starts a program, by the rules of SystemShell().Open,
// but keeps what it started as `process` so the caller can wait for it. With another shell
// installed (SetSystemShell), that shell opens the target and `process` stays empty.
// Returns what Shell::Open returns: above 32 on success.
int OpenAsChild(const std::string& target, const std::string& params, const std::string& workDir,
                ChildProcess& process);

} // namespace vantorel
