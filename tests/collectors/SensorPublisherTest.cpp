// vantorel-sensors run as a real child process over a fake hwmon tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "FakeSystemTree.h"
#include "collectors/MbmCollector.h"
#include "collectors/SpeedfanCollector.h"
#include "platform/linux/SharedMemoryBlock.h"

namespace vantorel {
namespace {

using fake::FakeSystemTree;

// Runs the publisher with `args`; stdout goes to `out` when given.
pid_t Start(const std::vector<std::string>& args, int* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    // In the child, stdout becomes the pipe's write end and both original ends are closed, so fd 1
    // is the only writer left.
    if (pid == 0) {
        if (out) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        // argv[0] is the built publisher's path. execv takes non-const char pointers, hence the
        // casts, and the array must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(VANTOREL_SENSORS_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit keeps the child from running the parent's atexit
        // handlers and flushing stdio buffers copied by fork.
        _exit(127);
    }
    if (out) {
        // The parent drops its write end, or read() on the pipe would never see end of file after
        // the child exits.
        close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

// Exit status, or -1 when it had to be killed after `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Polled with WNOHANG every 5 ms, so a hung child cannot block the test; a death by signal
        // returns -2.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Polls `source` until it shows `want` or the limit passes; returns the last value.
std::string WaitFor(TSourceBase& source, const std::string& want) {
    std::string v;
    // Up to 1000 tries 10 ms apart, about 10 s, for the publisher's next interval to land.
    for (int i = 0; i < 1000; ++i) {
        v = source.GetValue();
        if (v == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return v;
}

void WriteTree(const FakeSystemTree& t) {
    // hwmon10 sorts after hwmon2; the older layout keeps files in device/.
    t.Write("/hwmon2/name", "coretemp\n");
    t.Write("/hwmon2/temp1_input", "45500\n");
    t.Write("/hwmon2/temp1_label", "Package id 0\n");
    t.Write("/hwmon2/temp2_input", "41000\n");
    t.Write("/hwmon10/name", "nct6775\n");
    t.Write("/hwmon10/device/fan2_input", "1234\n");
    t.Write("/hwmon10/device/in0_input", "1650\n");
    t.Write("/hwmon10/device/in0_label", "Vcore\n");
    t.Write("/hwmon10/temp1_input", "not a number\n");
    t.Write("/hwmon10/temp1_crit", "100000\n");
}

TEST(SensorPublisher, ListShowsBlockIndexChipLabelAndReading) {
    FakeSystemTree tree;
    WriteTree(tree);
    int out = -1;
    pid_t pid = Start({"--list", "--hwmon", tree.Root()}, &out);
    ASSERT_GT(pid, 0);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out);
    EXPECT_EQ(WaitExit(pid), 0);
    // The first column counts every reading in chip order, hwmon2 before hwmon10, while SensorType
    // and the next column count within each kind. Millidegrees and millivolts are divided by 1000,
    // so 45500 prints 45.50 °C and 1650 prints 1.65 V. A reading that does not parse keeps its
    // index and shows as unreadable.
    EXPECT_NE(
        text.find("0     SensorType=0 0      coretemp         Package id 0             45.50 °C"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("1     SensorType=0 1      coretemp         temp2                    41.00 °C"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("2     SensorType=0 2      nct6775          temp1                    unreadable"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("3     SensorType=1 0      nct6775          fan2                     1234 RPM"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("4     SensorType=2 0      nct6775          Vcore                    1.65 V"),
        std::string::npos)
        << text;
}

TEST(SensorPublisher, KeepsBothBlocksCurrentAndRemovesThemOnSigterm) {
    FakeSystemTree tree;
    WriteTree(tree);
    const std::string mbmName = "vantorel-test-pub-mbm-" + std::to_string(getpid());
    const std::string sfName = "vantorel-test-pub-sf-" + std::to_string(getpid());
    pid_t pid = Start({"--hwmon", tree.Root(), "--interval", "50", "--mbm-name", mbmName,
                       "--speedfan-name", sfName});
    ASSERT_GT(pid, 0);

    TMbmCollector mbm;
    mbm.BlockName = mbmName;
    mbm.Sensor = 0;
    TSpeedfanCollector sf;
    sf.BlockName = sfName;
    sf.Sensor = 0;
    // Waits for the first publish: MBM record 0 and SpeedFan temperature slot 0 both hold
    // coretemp's 45.5.
    EXPECT_EQ(WaitFor(mbm, "45.5"), "45.5");
    EXPECT_EQ(WaitFor(sf, "45.5"), "45.5");
    sf.Fahrenheit = 1;
    EXPECT_EQ(sf.GetValue(), "113.900001525879");
    sf.Fahrenheit = 0;
    sf.Kind = 1;
    EXPECT_EQ(sf.GetValue(), "1234");
    sf.Kind = 2;
    EXPECT_EQ(sf.GetValue(), "1.64999997615814");
    // MBM records follow the list's order: record 3 is the fan and record 4 is Vcore, a voltage,
    // so Fahrenheit leaves 1.65 alone.
    mbm.Sensor = 3;
    EXPECT_EQ(mbm.GetValue(), "1234");
    mbm.Sensor = 4;
    mbm.Fahrenheit = 1;
    EXPECT_EQ(mbm.GetValue(), "1.64999997615814");
    mbm.Sensor = 5; // beyond the five published records
    EXPECT_EQ(mbm.GetValue(), "[Invalid Sensor]");

    // A second publisher of the same blocks is refused and leaves the first one's alone.
    int err = -1;
    pid_t second =
        Start({"--hwmon", tree.Root(), "--mbm-name", mbmName, "--speedfan-name", sfName}, &err);
    std::string secondOut;
    char buf[256];
    // Reads until the second publisher exits and its pipe closes. Exit status 1 is the refusal,
    // and record 5 staying invalid shows that the first publisher's five records are untouched.
    for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) secondOut.append(buf, size_t(n));
    close(err);
    EXPECT_EQ(WaitExit(second), 1);
    EXPECT_EQ(mbm.GetValue(), "[Invalid Sensor]");

    // A changed input file shows within a publish interval: 50250 millidegrees read as 50.25.
    tree.Write("/hwmon2/temp1_input", "50250\n");
    mbm.Sensor = 0;
    mbm.Fahrenheit = 0;
    EXPECT_EQ(WaitFor(mbm, "50.25"), "50.25");

    // SIGTERM ends the publisher with status 0 and removes both blocks, so each collector falls
    // back to its not-active message.
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_EQ(mbm.GetValue(), "MotherBoardMonitor Not Active");
    sf.Kind = 0;
    EXPECT_EQ(sf.GetValue(), "SpeedFan Not Active");
}

TEST(SensorPublisher, BadArgumentsAndAnEmptyTree) {
    FakeSystemTree tree;
    // A non-numeric interval is a usage error with exit 2. A hwmon folder that does not exist is
    // not an error: the list exits 0 and says there are no monitors.
    pid_t pid = Start({"--interval", "x"});
    EXPECT_EQ(WaitExit(pid), 2);
    int out = -1;
    pid = Start({"--list", "--hwmon", tree.Root() + "/missing"}, &out);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_NE(text.find("no hardware monitors"), std::string::npos);
}

} // namespace
} // namespace vantorel
