#pragma once
// Helpers for tests of background sources: temporary folders, waits with a limit, and a look
// at which processes of a group are still alive.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "collectors/BackgroundCollector.h"

namespace vantorel::bgtest {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vantorel-bg-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p;
    }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Polls `done` every 10 ms for up to `ms`; the limit only keeps a broken test from hanging.
template <class Pred> bool WaitUntil(Pred done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool FirstValue(const TBackgroundCollector& source, int ms = 10000) {
    return source.WaitForFirstValue(std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(ms));
}

// Living (not zombie) processes whose process group is `group`.
inline int LivingInGroup(long group) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = ReadAll(std::string("/proc/") + e->d_name + "/stat");
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream in(stat.substr(paren + 2));
        char state;
        long ppid, pgrp;
        if (in >> state >> ppid >> pgrp && pgrp == group && state != 'Z') ++count;
    }
    closedir(proc);
    return count;
}

} // namespace vantorel::bgtest
