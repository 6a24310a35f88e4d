/*
 * Maps a priority class to a nice value and sets it on each thread listed under /proc/self/task,
 * because Linux keeps a nice value per thread and setpriority with PRIO_PROCESS acts on one thread
 * id.
 */
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace vantorel {

int NiceValueOfPriorityClass(int priorityClass) {
    switch (priorityClass) {
    case 0:
        return 19;
    case 1:
        return 10;
    case 3:
        return -5;
    case 4:
        return -10;
    case 5:
        return -20;
    default:
        return 0;
    }
}

bool ApplyPriorityClass(int priorityClass) {
    const int nice = NiceValueOfPriorityClass(priorityClass);
    bool all = true;
    auto apply = [&](id_t tid) {
        // ESRCH means the thread ended between the listing and this call, so it does not count as
        // a failure.
        if (setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH) all = false;
    };
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        apply(0); // at least this thread, and those it starts from now on
        return false;
    }
    while (dirent* e = readdir(tasks)) {
        std::string_view name = e->d_name;
        // Skips "." and ".." and any other entry that is not all digits.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        id_t tid = 0;
        // The name is digits only, so this builds the thread id: "1234" gives 1234.
        for (char c : name) tid = tid * 10 + id_t(c - '0');
        apply(tid);
    }
    closedir(tasks);
    return all;
}

} // namespace vantorel
