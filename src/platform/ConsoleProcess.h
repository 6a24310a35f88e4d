#pragma once
// Runs a console program to its end and collects what it prints, with a time limit. The
// program runs in a process group of its own, so a program that overruns is stopped together
// with everything it started.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

struct ConsoleRunLimits {
    int TimeLimitMs = 30000;
    size_t MaxOutputBytes = 8192; // later output is read and dropped, so the program never blocks
    // Looked at at least every 100 ms; when set, the program is stopped and the run ends.
    const std::atomic<bool>* Stop = nullptr;
};

struct ConsoleRunResult {
    enum Outcome { Ended, NotStarted, TimedOut, Stopped, PipeFailed };
    Outcome Status = NotStarted;
    std::string Output;     // standard output, at most MaxOutputBytes
    bool Truncated = false; // the program printed more than MaxOutputBytes
    std::string Error;      // why it did not start
};

// argv[0] is searched in PATH. Standard input is an empty pipe that stays open (a program
// waiting for input waits until the time limit), standard error goes to /dev/null. Nothing is
// handed to a shell.
ConsoleRunResult RunConsoleProgram(const std::vector<std::string>& argv,
                                   const ConsoleRunLimits& limits);

// The full path of a program as the run above would find it, or "" when there is none.
std::string FindProgram(const std::string& name);

// Kills the process groups of every program still running under RunConsoleProgram; installed
// to run at exit so that closing the client leaves nothing behind.
void KillRunningConsolePrograms();

// How many programs RunConsoleProgram is running right now (for tests and the checker).
int RunningConsolePrograms();

} // namespace vantorel
