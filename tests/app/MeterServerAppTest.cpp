/*
 * Runs the built program as a meter server in a child process and checks its line protocol over
 * loopback TCP. The tests cover replies for named meters, refusals of other requests, idle
 * closing, many and malformed clients, a descriptor limit, clients that half-close, and bad
 * command lines. ServeProcess forks and execs the program, learns the bound port from its first
 * output line, and kills it on destruction unless Stop has already reaped it. Connect, ReadUntil
 * and Ask act as a raw client, while TRemoteCollector reads the served values end to end. The
 * shared config has two console meters: Answer prints 42 and Two Lines prints a and b.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

#include "AppTestSupport.h"
#include "collectors/BackgroundCollector.h"
#include "collectors/RemoteCollector.h"
#include "support/IniFile.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

const char* kConfig = "[Project]\nWidth=40\nHeight=20\nInterval=200\n"
                      "[Source 0]\nType=TConsoleCollector\nCommand=echo 42\n"
                      "[Output 0]\nType=TTextOutput\n[Meter 0]\nName=Answer\n"
                      "[Source 1]\nType=TConsoleCollector\nCommand=printf \"a\\nb\\n\"\n"
                      "[Output 1]\nType=TTextOutput\n[Meter 1]\nName=Two Lines\n";

// `vantorel --serve` as a child process; the port comes from its first line of output.
class ServeProcess {
public:
    // A `fileLimit` of 0 leaves the descriptor limit alone. The `env` entries are set after the
    // settings path, so a test can replace it.
    explicit ServeProcess(const std::vector<std::string>& args, int fileLimit = 0,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int out[2];
        // If the pipe fails, `pid_` stays -1 and `port_` stays 0, so the caller's ASSERT_GT on
        // Port() fails instead of hanging.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Both stdout and stderr feed the pipe, so when no port is printed an error message
            // becomes FirstLine() for the assertion output.
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char*> argv{const_cast<char*>(VANTOREL_BINARY),
                                    const_cast<char*>("--serve")};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            setenv("VANTOREL_SETTINGS", "/nonexistent/vantorel-test.ini", 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            // Soft and hard limits are both set, so the child cannot raise its own limit back.
            if (fileLimit > 0) {
                rlimit files{rlim_t(fileLimit), rlim_t(fileLimit)};
                setrlimit(RLIMIT_NOFILE, &files);
            }
            execv(VANTOREL_BINARY, argv.data());
            // If execv fails, the child exits here, the reader sees end of file without a
            // "serving" line, and the port stays 0.
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char ch;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') text += ch;
        close(out[0]);
        firstLine_ = text;
        size_t colon = text.rfind(':');
        if (text.find("serving") != std::string::npos && colon != std::string::npos)
            port_ = std::atoi(text.c_str() + colon + 1);
    }
    ~ServeProcess() {
        // Kills and reaps a server that is still running, for example after a failed assertion, so
        // no child outlives the test.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    const std::string& FirstLine() const { return firstLine_; }
    // Sends SIGTERM and returns the exit status (-1 unless it ends on its own within 10 s).
    int Stop() {
        kill(pid_, SIGTERM);
        // 1000 checks 10 ms apart make the 10 s limit. An end by signal also gives -1.
        for (int i = 0; i < 1000; ++i) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool reaped_ = false;
    std::string firstLine_;
};

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until `done` holds for what came, the peer closes, or 10 s pass.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    char buf[4096];
    while (!done(got)) {
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the read with whatever has arrived so far.
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

std::string Ask(int fd, const std::string& request, const std::string& until) {
    // MSG_NOSIGNAL turns a send to a server that has already closed into an error, so SIGPIPE does
    // not kill the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Passing text that never arrives, such as "never", reads until the server closes the
    // connection or 10 s pass with no data.
    return ReadUntil(fd, [&](const std::string& s) { return s.find(until) != std::string::npos; });
}

class MeterServerApp : public ::testing::Test {
protected:
    void SetUp() override { config_ = dir_.Write("Configs/s.ini", kConfig); }
    TempFolder dir_;
    std::string config_;
};

TEST_F(MeterServerApp, RemoteSourcesReadServedMeters) {
    // Port 0 lets the system choose a free port, which the program reports in its first line.
    ServeProcess serve({config_, "--listen", "127.0.0.1:0"});
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    // Two Lines prints "a\nb\n", and the expected value has each newline turned into "\r".
    const std::pair<const char*, const char*> cases[] = {
        {"Answer", "42"},
        {"Two Lines", "a\rb\r"},
        {"answer", "42"}, // names match ignoring case when nothing matches exactly
        {"Nothing", "Meter Does not exist on remote machine"},
    };
    for (const auto& [meter, expected] : cases) {
        // Each case uses a fresh collector with its own connection and meter name.
        TRemoteCollector source;
        auto ini =
            TMemIniFile::FromText("[S]\nHostName=127.0.0.1\nPort=" + std::to_string(serve.Port()) +
                                  "\nRemoteMeterName=" + meter + "\n");
        source.LoadFromIni(ini, "S");
        ASSERT_TRUE(
            source.WaitForFirstValue(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        EXPECT_EQ(source.GetValue(), expected) << meter;
    }
    EXPECT_EQ(serve.Stop(), 0);
    // The collectors' background workers must also finish once the server has gone.
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
}

TEST_F(MeterServerApp, AnswersOnlyMeterRequests) {
    ServeProcess serve({config_, "--listen", "127.0.0.1:0"});
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    int fd = Connect(serve.Port());
    ASSERT_GE(fd, 0);
    // A reply is a status line, Meter and Lines headers, one line per value line, then the end
    // marker. The connection stays open, so the next request goes over the same socket.
    EXPECT_EQ(Ask(fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@\r\n"),
              "Vantorel/1.1 200 OK\r\nMeter: Answer\r\nLines: 1\r\n42\r\n@END_METER@\r\n");
    EXPECT_EQ(Ask(fd, "POST Answer Vantorel/1.1\r\n", "\r\n"),
              "Vantorel/1.1 501 Not Implemented\r\n");
    // Anything that is no meter request ends the connection.
    EXPECT_EQ(Ask(fd, "GET /etc/passwd HTTP/1.0\r\n", "never"), "Vantorel/1.1 400 Bad Request\r\n");
    close(fd);

    fd = Connect(serve.Port());
    // 5000 bytes with no line end are refused with 400, just like a malformed line.
    EXPECT_EQ(Ask(fd, std::string(5000, 'x'), "never"), "Vantorel/1.1 400 Bad Request\r\n");
    close(fd);
    EXPECT_EQ(serve.Stop(), 0);
}

TEST_F(MeterServerApp, ManyClientsAndGarbageLeaveItAnswering) {
    ServeProcess serve({config_, "--listen", "127.0.0.1:0"});
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    std::vector<int> fds;
    // All 200 connections are open before any of them sends anything.
    for (int i = 0; i < 200; ++i) fds.push_back(Connect(serve.Port()));
    for (int i = 0; i < 200; ++i) {
        ASSERT_GE(fds[i], 0) << i;
        // In each group of 20 clients, numbers 0 to 2 send garbage or an unfinished line and the
        // other 17 send a valid request. That gives 200 / 20 * 17 = 170 expected answers.
        std::string bytes = i % 20 == 0   ? std::string(3000, '\xff')
                            : i % 20 == 1 ? std::string("\x01\x02GET\r\n", 7)
                            : i % 20 == 2 ? std::string("GET Answer") // never ends its line
                                          : std::string("GET Answer Vantorel/1.1\r\n");
        send(fds[i], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    int answered = 0;
    for (int i = 0; i < 200; ++i) {
        // The garbage clients are not read; the only check is that they do not hold back the
        // others.
        if (i % 20 < 3) continue;
        std::string got = ReadUntil(fds[i], [](const std::string& s) {
            return s.find("@END_METER@\r\n") != std::string::npos;
        });
        answered += got.find("\r\n42\r\n") != std::string::npos;
    }
    EXPECT_EQ(answered, 170);
    for (int fd : fds) close(fd);
    int fd = Connect(serve.Port());
    EXPECT_NE(Ask(fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@\r\n").find("42"),
              std::string::npos);
    close(fd);
    EXPECT_EQ(serve.Stop(), 0);
}

TEST_F(MeterServerApp, ClosesIdleConnections) {
    // An idle limit of 1, so a connection that sends nothing is closed by the server.
    ServeProcess serve({config_, "--listen", "127.0.0.1:0", "--idle", "1"});
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    int fd = Connect(serve.Port());
    // The server closes it: the read ends with nothing rather than at the 10 s limit.
    char ch;
    pollfd p{fd, POLLIN, 0};
    // poll returns 1 once the server's close is readable, and recv then returns 0 for end of file.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(recv(fd, &ch, 1, 0), 0);
    close(fd);
    EXPECT_EQ(serve.Stop(), 0);
}

// `vantorel --serve` hands over to vantorel-serve, built without the desktop toolkit, in the
// same process (so whoever started it still holds its id); without that program it serves
// itself, answering the same.
TEST_F(MeterServerApp, ServesFromItsOwnProgramWithoutTheToolkit) {
    // An empty `serveProgram` leaves the variable unset, and the running binary should then be
    // vantorel-serve without the toolkit. A path that does not exist makes the program serve by
    // itself, which maps libQt6 only in desktop builds.
    const struct {
        const char* serveProgram; // VANTOREL_SERVE_PROGRAM, "" for none
        const char* runningProgram;
        bool toolkit;
    } cases[] = {
        {"", "/vantorel-serve", false},
#ifdef VANTOREL_HAVE_DESKTOP
        {"/nonexistent/vantorel-serve", "/vantorel", true},
#else
        {"/nonexistent/vantorel-serve", "/vantorel", false},
#endif
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> env;
        if (*c.serveProgram) env.emplace_back("VANTOREL_SERVE_PROGRAM", c.serveProgram);
        ServeProcess serve({config_, "--listen", "127.0.0.1:0"}, 0, env);
        ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
        char exe[4096];
        // /proc/<pid>/exe names whatever binary the forked pid runs now, so a hand-over by exec
        // shows up here under the same pid.
        std::string proc = "/proc/" + std::to_string(serve.Pid());
        // readlink adds no terminating NUL, so the string is built from the returned length, with
        // one byte of the buffer kept spare.
        ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        std::string running(exe, size_t(n));
        EXPECT_TRUE(running.ends_with(c.runningProgram)) << running;
        std::ifstream maps(proc + "/maps");
        std::string mapped((std::istreambuf_iterator<char>(maps)), {});
        EXPECT_EQ(mapped.find("libQt6") != std::string::npos, c.toolkit) << running;
        int fd = Connect(serve.Port());
        EXPECT_EQ(Ask(fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@\r\n"),
                  "Vantorel/1.1 200 OK\r\nMeter: Answer\r\nLines: 1\r\n42\r\n@END_METER@\r\n");
        close(fd);
        EXPECT_EQ(serve.Stop(), 0) << running;
    }
}

TEST_F(MeterServerApp, BadArgumentsAndAddresses) {
    // Usage errors exit with 2: no config, an idle limit of 0, an unknown option. A missing config
    // file or an unusable listen address exits with 1; port 99999 is above 65535.
    EXPECT_EQ(RunVantorel({"--serve"}).status, 2);
    EXPECT_EQ(RunVantorel({"--serve", config_, "--idle", "0"}).status, 2);
    EXPECT_EQ(RunVantorel({"--serve", config_, "--bogus"}).status, 2);
    EXPECT_EQ(RunVantorel({"--serve", dir_ / "none.ini"}).status, 1);
    RunResult r = RunVantorel({"--serve", config_, "--listen", "127.0.0.1:99999"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad listen address"), std::string::npos) << r.out;
}

} // namespace

namespace {

TEST_F(MeterServerApp, MoreClientsThanDescriptorsAreRefusedNotFatal) {
    // A descriptor limit of 48 in the child, against the 80 clients opened below.
    ServeProcess serve({config_, "--listen", "127.0.0.1:0"}, 48);
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    std::vector<int> fds;
    for (int i = 0; i < 80; ++i) fds.push_back(Connect(serve.Port()));
    // Those beyond the limit are closed at once; the others are served.
    int answered = 0;
    for (int fd : fds) {
        // Connections the system refused outright are skipped.
        if (fd < 0) continue;
        answered += Ask(fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@\r\n").find("42") !=
                    std::string::npos;
    }
    // Some clients must be served and some turned away, while the server keeps running.
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, 80);
    for (int fd : fds) close(fd);
    int fd = -1;
    std::string got;
    // Tries up to 100 times, 20 ms apart, which gives the server about 2 s to free the descriptors
    // of the closed clients. A failed Connect gives -1, Ask returns nothing, and the loop tries
    // again.
    for (int attempt = 0; attempt < 100 && got.find("42") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fd = Connect(serve.Port());
        got = Ask(fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@\r\n");
        close(fd);
    }
    EXPECT_NE(got.find("42"), std::string::npos);
    EXPECT_EQ(serve.Stop(), 0);
}

} // namespace

namespace {

// The type name TRemoteMeter must build a TRemoteCollector, reported with port 9090 because the
// config gives no Port. The same check reports the unknown WMI class.
TEST(RemoteCheck, LegacyNameBuildsTheRemoteSource) {
    TempFolder dir;
    const std::string config = dir.Write(
        "Configs/r.ini", "[Project]\nWidth=40\nHeight=20\n"
                         "[Source 0]\nType=TRemoteMeter\nHostName=127.0.0.1\nRemoteMeterName=CPU\n"
                         "[Output 0]\nType=TTextOutput\n"
                         "[Source 1]\nType=TWMICollector\nWMIClass=Win32_Nothing\n"
                         "[Output 1]\nType=TTextOutput\n");
    RunResult r = RunVantorel({"--check", config});
    EXPECT_NE(r.out.find("background 0: TRemoteCollector remote meter: CPU at 127.0.0.1:9090"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("problem: meter 1: WMI: no class Win32_Nothing in root\\cimv2; provided: "
                         "root\\cimv2:Win32_Processor"),
              std::string::npos)
        << r.out;
}

} // namespace

namespace {

TEST(MeterServerHalfClose, ClientThatStopsSendingStillGetsItsReplies) {
    TempFolder dir;
    ServeProcess serve({dir.Write("Configs/s.ini", kConfig), "--listen", "127.0.0.1:0"});
    ASSERT_GT(serve.Port(), 0) << serve.FirstLine();
    int fd = Connect(serve.Port());
    std::string requests;
    // Each request is 25 bytes, so 20000 of them make 500000 bytes.
    for (int i = 0; i < 20000; ++i) requests += "GET Answer Vantorel/1.1\r\n";
    // Sent while the replies are read, so neither side waits on a full buffer.
    std::thread sender([&] {
        send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
        // SHUT_WR half-closes the socket. The server sees end of input but must still send every
        // reply that is due.
        shutdown(fd, SHUT_WR);
    });
    // A predicate that never holds reads until the server closes or 10 s pass with nothing
    // arriving.
    std::string got = ReadUntil(fd, [](const std::string&) { return false; });
    sender.join();
    close(fd);
    size_t replies = 0;
    // Moving `p` past each match counts the markers without counting any of them twice.
    for (size_t p = 0; (p = got.find("@END_METER@\r\n", p)) != std::string::npos; ++p) ++replies;
    EXPECT_EQ(replies, 20000u);
    EXPECT_EQ(serve.Stop(), 0);
}

} // namespace
