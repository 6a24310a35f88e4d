/*
 * Tests LineServer as it is driven by an outside loop. The test connects loopback clients, calls
 * ServeReady whenever the server's EventFd polls readable, and reads back the replies. The
 * fixture's handler answers each line with "echo " plus the line, and asks for a close when the
 * line is "bye". Limits are a 2 s idle time and a 16-character request line. EventFd is -1 until
 * Listen succeeds. The clock given to ServeReady is in milliseconds, so 1000 to 2999 counts as
 * 1.999 s idle.
 */
#include "platform/LineServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantorel;

namespace {

int ConnectLocal(int port) {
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

bool Readable(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    // A poll error (-1) and a timeout (0) both count as not readable.
    return poll(&p, 1, waitMs) > 0;
}

// An outside event loop: serves whenever the server's descriptor says something waits, until
// `fd` has something to read or about 5 s pass; `now` is the clock handed to the server.
void PumpUntilReadable(LineServer& server, int fd, int64_t now) {
    // Checks the client socket first without waiting, so a reply already queued ends the loop
    // before any more serving.
    for (int round = 0; round < 500 && !Readable(fd, 0); ++round)
        if (Readable(server.EventFd(), 10)) server.ServeReady(now);
}

std::string ReadSome(int fd) {
    char buf[1024];
    // Non-blocking, so no data, end of stream and an error all come back as an empty string.
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

class LineServerServeReady : public ::testing::Test {
protected:
    LineServerServeReady()
        : server_(
              [](const std::string& line, bool& close) {
                  // Only the exact line "bye" requests a close, after its echo has been sent.
                  close = line == "bye";
                  return "echo " + line + "\n";
              },
              "too long\n", Limits()) {}
    static LineServerLimits Limits() {
        LineServerLimits limits;
        limits.IdleSeconds = 2;
        // With this limit the 19-character request in the cases below gets "too long\n" instead of
        // an echo.
        limits.MaxRequestLine = 16;
        return limits;
    }
    LineServer server_;
};

TEST_F(LineServerServeReady, AnswersWithoutBlockingTheCallersLoop) {
    EXPECT_EQ(server_.EventFd(), -1);
    server_.ServeReady(0); // before Listen: nothing to do, no crash
    std::string error;
    ASSERT_TRUE(server_.Listen("127.0.0.1:0", error)) << error;
    ASSERT_GE(server_.EventFd(), 0);
    EXPECT_FALSE(Readable(server_.EventFd(), 0)) << "nothing waits yet";
    server_.ServeReady(0); // returns at once with nothing to do

    const struct {
        const char* request;
        const char* reply;
        bool closes;
    } cases[] = {
        {"hello\r\n", "echo hello\n", false},
        {"a\nb\n", "echo a\necho b\n", false},
        {"0123456789abcdefXYZ\n", "too long\n", true},
        {"bye\n", "echo bye\n", true},
    };
    for (const auto& c : cases) {
        int fd = ConnectLocal(server_.Port());
        ASSERT_GE(fd, 0);
        send(fd, c.request, strlen(c.request), MSG_NOSIGNAL);
        std::string got;
        // A reply can arrive in more than one piece, so reading repeats until it is as long as
        // expected or ten rounds pass.
        for (int i = 0; i < 10 && got.size() < strlen(c.reply); ++i) {
            PumpUntilReadable(server_, fd, 0);
            got += ReadSome(fd);
        }
        EXPECT_EQ(got, c.reply) << c.request;
        if (c.closes) {
            PumpUntilReadable(server_, fd, 0);
            char ch;
            // recv returning 0 means the server shut the connection down in order; -1 with EAGAIN
            // would mean it is still open.
            EXPECT_EQ(recv(fd, &ch, 1, MSG_DONTWAIT), 0) << c.request << ": not closed";
        }
        close(fd);
    }
}

TEST_F(LineServerServeReady, DropsIdleConnectionsByTheGivenClock) {
    std::string error;
    ASSERT_TRUE(server_.Listen("127.0.0.1:0", error)) << error;
    int fd = ConnectLocal(server_.Port());
    ASSERT_GE(fd, 0);
    // The accept happens inside ServeReady at clock 1000, which becomes the connection's last
    // activity time.
    for (int round = 0; round < 500 && server_.Connections() == 0; ++round)
        if (Readable(server_.EventFd(), 10)) server_.ServeReady(1000);
    ASSERT_EQ(server_.Connections(), 1u);
    // ServeReady is called here although nothing is readable; the idle sweep runs on the given
    // clock alone.
    server_.ServeReady(2999); // idle 1.999 s of 2
    EXPECT_EQ(server_.Connections(), 1u);
    server_.ServeReady(3600); // idle checks run at most four times an idle limit
    // 3600 - 1000 = 2600 ms idle, which is past the 2000 ms limit, so the connection is dropped.
    EXPECT_EQ(server_.Connections(), 0u);
    // Waits up to 5 s for the server's close to reach the client.
    ASSERT_TRUE(Readable(fd, 5000));
    char ch;
    EXPECT_EQ(recv(fd, &ch, 1, MSG_DONTWAIT), 0) << "the idle connection was not closed";
    close(fd);
}

} // namespace
