/*
 * Lets each client share its place on screen with the others through one file per process in a
 * shared folder, named by the process id and holding one line of four integers. Publish writes the
 * rectangle to a temporary file and renames it over the process's own file. Withdraw, also run by
 * the destructor, deletes that file only after a successful Publish. Others reads every other
 * process's file and deletes those whose process no longer exists.
 */
#include "desktop/WaylandPlaces.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vantorel {

namespace {

constexpr const char* kPrefix = "wayland-";
constexpr const char* kSuffix = ".place";

} // namespace

WaylandPlaces::WaylandPlaces(std::string folder, pid_t self)
    : folder_(std::move(folder)), self_(self ? self : getpid()) {
    path_ = folder_ + "/" + kPrefix + std::to_string(self_) + kSuffix;
}

WaylandPlaces::~WaylandPlaces() {
    Withdraw();
}

bool WaylandPlaces::Publish(const ScreenRect& r) {
    // The result is ignored: if the folder cannot be made, the open below fails and Publish
    // returns false.
    mkdir(folder_.c_str(), 0700);
    // Written whole, then renamed into place: a reader never sees half a line.
    const std::string temporary = path_ + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    char line[96];
    const int n = snprintf(line, sizeof line, "%d %d %d %d\n", r.Left, r.Top, r.Right, r.Bottom);
    const bool written = write(fd, line, size_t(n)) == n;
    close(fd);
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    published_ = true;
    return true;
}

void WaylandPlaces::Withdraw() {
    if (!published_) return;
    unlink(path_.c_str());
    published_ = false;
}

std::vector<ScreenRect> WaylandPlaces::Others() const {
    std::vector<ScreenRect> others;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || name.size() <= strlen(kPrefix) + strlen(kSuffix) ||
            name.compare(name.size() - strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        const std::string digits =
            name.substr(strlen(kPrefix), name.size() - strlen(kPrefix) - strlen(kSuffix));
        // More than nine digits is skipped, so stoi below cannot overflow an int.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = pid_t(std::stoi(digits));
        if (pid == self_) continue;
        // Signal 0 only tests for existence. ESRCH means the process is gone, so its file is
        // removed. Another error, such as EPERM, keeps the file because the process exists.
        if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
            std::filesystem::remove(it->path(), ec);
            ec.clear();
            continue;
        }
        std::ifstream in(it->path());
        ScreenRect r;
        // Files that fail to parse, or whose rectangle is Empty(), are left out.
        if (in >> r.Left >> r.Top >> r.Right >> r.Bottom && !r.Empty()) others.push_back(r);
    }
    return others;
}

} // namespace vantorel
