/*
 * Picks the folder that configs and data are read from, by priority: the --dir override, the
 * General\DirPath setting, the first candidate folder holding a Configs folder, else the program's
 * own folder. The override is the only state kept here, and g_mutex guards it; the setting and the
 * search are redone on each call. DescribeInstallFolder walks the same order to explain the
 * choice, and InstallPath resolves config paths against the result.
 */
#include "support/InstallFolder.h"

#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "support/SettingsStore.h"

namespace vantorel {

namespace {

std::mutex g_mutex;
std::string g_override;

#ifdef VANTOREL_SOURCE_DATA
constexpr const char* kSourceData = VANTOREL_SOURCE_DATA;
#else
constexpr const char* kSourceData = "";
#endif

// Turns backslashes into slashes and adds one trailing slash, so "C:\data" becomes "C:/data/"; an
// empty path stays empty rather than becoming "/".
std::string WithSlash(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string ProgramFolder() {
    char buf[4096];
    // readlink writes no terminating NUL, so the returned length bounds the name, and one byte is
    // kept back. On failure the current folder "./" stands in. "/usr/bin/vantorel" gives
    // "/usr/bin/".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// "/usr/bin/../share/vantorel" reads as "/usr/share/vantorel/" in messages and paths.
std::string Normal(const std::string& p) {
    std::string s = std::filesystem::path(p).lexically_normal().string();
    return WithSlash(s);
}

std::string SettingsDirPath() {
    return SettingsStore::User().ReadString("General", "DirPath", "");
}

}  // namespace

void SetInstallFolderOverride(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder.empty() ? std::string() : WithSlash(folder);
}

std::string InstallFolderOverride() {
    std::lock_guard lock(g_mutex);
    return g_override;
}

std::vector<std::string> InstallFolderCandidates(const std::string& programFolder,
                                                 const std::string& sourceDataFolder) {
    std::vector<std::string> out;
    // Skips empty entries, such as an empty source folder, and drops a candidate whose normalised
    // form is already listed, so each folder is tried once.
    auto add = [&out](const std::string& p) {
        if (p.empty()) return;
        std::string n = Normal(p);
        for (const auto& have : out)
            if (have == n) return;
        out.push_back(n);
    };
    const std::string program = WithSlash(programFolder);
    add(program);
    add(program + "../share/vantorel/");
    add(program + "../data/");
    add(sourceDataFolder);
    return out;
}

std::string FindInstallFolder(const std::vector<std::string>& candidates) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as having no Configs folder
    // instead of throwing.
    for (const auto& c : candidates)
        if (std::filesystem::is_directory(c + "Configs", ec)) return c;
    return "";
}

std::string InstallFolder() {
    {
        // The lock covers only the override check, so the settings read and the folder search run
        // unlocked.
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    std::string dir = SettingsDirPath();
    if (!dir.empty()) return WithSlash(dir);
    // Searched on every call: a data folder that appears later (an install while the client
    // runs) is found, and the checks are a few stat calls.
    const std::string program = ProgramFolder();
    std::string found = FindInstallFolder(InstallFolderCandidates(program, kSourceData));
    return found.empty() ? program : found;
}

std::string DescribeInstallFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return "--dir " + g_override;
    }
    std::string dir = SettingsDirPath();
    if (!dir.empty()) return "the setting General\\DirPath (" + WithSlash(dir) + ")";
    const auto candidates = InstallFolderCandidates(ProgramFolder(), kSourceData);
    std::string found = FindInstallFolder(candidates);
    if (!found.empty()) return found;
    std::string text = "no Configs folder in";
    for (size_t i = 0; i < candidates.size(); ++i) text += (i ? ", " : " ") + candidates[i];
    return text + " (use --dir FOLDER)";
}

std::string InstallPath(const std::string& relative) {
    std::string p = relative;
    for (char& c : p)
        if (c == '\\') c = '/';
    // A leading "/" or a drive letter ("C:") marks an absolute path, which is returned with its
    // slashes converted; otherwise "Configs\a.ini" becomes the install folder plus
    // "Configs/a.ini".
    if (!p.empty() && (p[0] == '/' || (p.size() > 1 && p[1] == ':'))) return p;
    return InstallFolder() + p;
}

}  // namespace vantorel
