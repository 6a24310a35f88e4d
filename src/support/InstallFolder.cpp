#include "support/InstallFolder.h"

#include <mutex>
#include <unistd.h>

#include "support/SettingsStore.h"

namespace vantorel {

namespace {

std::mutex g_mutex;
std::string g_override;

std::string WithSlash(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string ProgramFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

void SetInstallFolderOverride(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder.empty() ? std::string() : WithSlash(folder);
}

std::string InstallFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    std::string dir = SettingsStore::User().ReadString("General", "DirPath", "");
    if (!dir.empty()) return WithSlash(dir);
    return ProgramFolder();
}

std::string InstallPath(const std::string& relative) {
    std::string p = relative;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && (p[0] == '/' || (p.size() > 1 && p[1] == ':'))) return p;
    return InstallFolder() + p;
}

}  // namespace vantorel
