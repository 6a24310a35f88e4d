#pragma once
// Opening documents, folders and URLs, and starting command lines. Command lines are split
// into arguments and started directly, never handed to a shell.
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a document, folder or URL with the desktop's handler. Returns a value above 32 on
    // success and 32 or less on failure (2: no such file), as callers compare it that way.
    virtual int Open(const std::string& target, const std::string& params,
                     const std::string& workDir) = 0;
    // Starts a command line without waiting for it; false when it could not be started.
    virtual bool RunCommandLine(const std::string& commandLine, const std::string& workDir) = 0;
};

// The process-wide shell (the real one unless a test installs another; not owned).
Shell& SystemShell();
void SetSystemShell(Shell* shell);

// Splits a command line into arguments the way Windows programs split theirs: blanks
// separate, double quotes group, backslashes escape only before a quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// A path as written in a config ("C:\x\y.txt", "folder\file") with "/" separators.
std::string NativePath(std::string_view path);

// Starts argv[0] (searched in PATH) with the arguments and does not wait. The child is
// detached (never a zombie). False, with errno-style text in *error, when exec failed.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir,
                   std::string* error = nullptr);

}  // namespace vantorel
