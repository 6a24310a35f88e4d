/*
 * PluginFolder's constructor sets state for the whole process. It links the test and example
 * plug-ins, points the install folder override at a temporary directory, shortens the helper call
 * and load limits, caps helper memory and clears any fault setting. Its destructor clears the
 * override and the fault and deletes the directory. Tests create one before loading any plug-in
 * and keep it alive while plug-ins are in use. ProcessRuns and HelpersOf inspect processes through
 * /proc.
 */
#pragma once
// An install folder in a temporary directory whose plugins/ holds the test and example
// plug-ins, and helpers to look at helper processes.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "plugins/PluginHost.h"
#include "support/InstallFolder.h"

namespace vantorel::testing {

class PluginFolder {
public:
    PluginFolder() {
        char tmpl[] = "/tmp/vantorel-plugins-XXXXXX";
        path_ = mkdtemp(tmpl);
        mkdir((path_ + "/plugins").c_str(), 0755);
        mkdir((path_ + "/Configs").c_str(), 0755);
        // Plug-ins are symlinked, not copied, so the built files are used in place; a failed link
        // is ignored.
        for (const char* name : {"probe", "oldform", "faulty", "noexports"})
            Link(std::string(VANTOREL_TEST_PLUGINS) + "/" + name + ".so", name);
        for (const char* name : {"loadavg", "sparkline", "clicker"})
            Link(std::string(VANTOREL_EXAMPLE_PLUGINS) + "/" + name + ".so", name);
        SetInstallFolderOverride(path_ + "/");
        // Short limits make hang faults end quickly; the load limit is longer than the call limit.
        PluginHost::SetCallTimeLimit(300);
        PluginHost::SetLoadTimeLimit(2000);
        // Helpers read this memory cap from the environment; the leak test depends on 96 MB being
        // reached within its twelve calls.
        setenv("VANTOREL_PLUGIN_MEMORY_MB", "96", 1);
        unsetenv("VANTOREL_TEST_FAULT");
    }
    ~PluginFolder() {
        SetInstallFolderOverride("");
        unsetenv("VANTOREL_TEST_FAULT");
        std::string cmd = "rm -rf '" + path_ + "'";
        // The empty branch only consumes the return value; a failed removal is ignored.
        if (system(cmd.c_str()) != 0) {
        }
    }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        // Configuration files go under Configs inside the folder, next to plugins.
        std::string file = path_ + "/Configs/" + name;
        std::ofstream(file) << text;
        return file;
    }

private:
    void Link(const std::string& target, const std::string& name) {
        std::string link = path_ + "/plugins/" + name + ".so";
        if (symlink(target.c_str(), link.c_str()) != 0) {
        }
    }
    std::string path_;
};

// True while `pid` runs (a zombie counts as ended).
inline bool ProcessRuns(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    // The state letter comes two characters after the last ')', since the command name in
    // parentheses may itself contain ')'. For example, in "12 (a) b) S 1" the letter is 'S'.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Helper processes started by `parent`.
inline std::vector<pid_t> HelpersOf(pid_t parent) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        // Non-numeric /proc entries parse as 0 and are skipped.
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/cmdline");
        // cmdline holds the arguments, each ended by NUL; the first is the program and the second
        // is compared with the parent pid.
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto nul = all.find('\0');
        if (nul == std::string::npos) continue;
        std::string prog = all.substr(0, nul);
        std::string arg = all.substr(nul + 1);
        if (auto n2 = arg.find('\0'); n2 != std::string::npos) arg.resize(n2);
        // A match needs a program path ending in vantorel-plugin-host, a first argument equal to
        // the parent pid in decimal, and a process that has not become a zombie.
        if (prog.size() >= 20 && prog.ends_with("vantorel-plugin-host") &&
            arg == std::to_string(parent) && ProcessRuns(pid))
            found.push_back(pid);
    }
    closedir(d);
    return found;
}

} // namespace vantorel::testing
