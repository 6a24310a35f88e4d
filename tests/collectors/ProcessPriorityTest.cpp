#include "platform/ProcessPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantorel;

namespace {

// In a child process (the test's own priority stays): applies the class while a second thread
// runs, and reports the nice values of both threads through a pipe.
bool ChildNiceValues(int priorityClass, int& mainNice, int& otherNice) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::atomic<pid_t> tid{0};
        std::atomic<bool> stop{false};
        std::thread other([&] {
            tid = pid_t(syscall(SYS_gettid));
            while (!stop) usleep(1000);
        });
        while (!tid) usleep(1000);
        ApplyPriorityClass(priorityClass);
        int values[2] = {getpriority(PRIO_PROCESS, 0), getpriority(PRIO_PROCESS, id_t(tid.load()))};
        stop = true;
        other.join();
        _exit(write(fds[1], values, sizeof values) == ssize_t(sizeof values) ? 0 : 1);
    }
    close(fds[1]);
    int values[2] = {99, 99};
    bool ok = pid > 0 && read(fds[0], values, sizeof values) == ssize_t(sizeof values);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    mainNice = values[0];
    otherNice = values[1];
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProcessPriority, ClassesAsNiceValues) {
    const std::pair<int, int> table[] = {{0, 19},  {1, 10},  {2, 0}, {3, -5},
                                         {4, -10}, {5, -20}, {6, 0}, {-1, 0}};
    for (const auto& [cls, nice] : table) EXPECT_EQ(NiceValueOfPriorityClass(cls), nice) << cls;
}

TEST(ProcessPriority, EveryThreadGetsTheLowerPriority) {
    for (const auto& [cls, nice] : {std::pair{0, 19}, std::pair{1, 10}}) {
        int mainNice = 99, otherNice = 99;
        ASSERT_TRUE(ChildNiceValues(cls, mainNice, otherNice));
        EXPECT_EQ(mainNice, nice) << cls;
        EXPECT_EQ(otherNice, nice) << cls;
    }
}

} // namespace
