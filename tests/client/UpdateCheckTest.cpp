/*
 * Checks CheckForUpdate, which reads General/UpdateUrl from a SettingsStore, fetches that URL
 * within a time limit and turns the reply into an UpdateResult. A one-shot local HTTP server
 * supplies each reply. The tests cover well-formed, malformed and empty replies, a server that
 * never answers and a closed port. EvaluateVersionReply is also tested directly for the messages
 * shown to the user.
 */
#include "client/UpdateCheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/SettingsStore.h"

using namespace vantorel;

namespace {

// One-shot HTTP server on 127.0.0.1: answers the first request with `body` (or never, when
// `answer` is false, until the test ends).
class TinyServer {
public:
    // Binding to port zero lets the system pick a free port, which getsockname then reads back for
    // Url().
    TinyServer(std::string body, bool answer = true) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 4);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread serves at most one connection. It reads one request without parsing it, then
        // replies or, when told not to answer, holds the connection open until the destructor sets
        // stop_.
        thread_ = std::thread([this, body = std::move(body), answer] {
            pollfd p{fd_, POLLIN, 0};
            // Gives up after five seconds if nobody connects, so the thread still ends when no
            // request comes.
            if (poll(&p, 1, 5000) <= 0) return;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!read(c, buf, sizeof buf);
            if (answer) {
                const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body;
                (void)!write(c, reply.data(), reply.size());
            } else {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            close(c);
        });
    }
    // stop_ releases a silent connection, and shutdown wakes the listening socket. Both happen
    // before join, so the destructor never waits on the thread.
    ~TinyServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.txt"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    // The process id keeps the file apart from concurrent runs; TearDown deletes it.
    std::string path_ = "/tmp/vantorel-update-test-" + std::to_string(getpid()) + ".ini";
    SettingsStore store_{path_};
    void TearDown() override { unlink(path_.c_str()); }
};

TEST_F(UpdateCheckTest, RepliesFromAServerGiveTheirVerdict) {
    struct Case {
        std::string body;
        UpdateResult::Kind outcome;
        std::string version;
    };
    // The reply is compared with the running version, v1.64: any other text counts as new. The
    // version is cut to ten bytes ("v1.64-and-") and ends at a NUL byte. A reply not starting with
    // "v", including an empty one, is an error.
    for (const Case& c : std::vector<Case>{
             {"v1.64\n", UpdateResult::UpToDate, "v1.64"},
             {"  v1.64", UpdateResult::Error, ""},  // the first byte must be "v"
             {"v1.70", UpdateResult::NewVersion, "v1.70"},
             {"v1.50", UpdateResult::NewVersion, "v1.50"},  // older counts as new
             {"v1.64-and-more-text", UpdateResult::NewVersion, "v1.64-and-"},
             {std::string("v1.64\0zz", 8), UpdateResult::UpToDate, "v1.64"},
             {"1.64", UpdateResult::Error, ""},
             {"", UpdateResult::Error, ""}}) {
        SCOPED_TRACE(c.body);
        TinyServer server(c.body);
        store_.WriteString("General", "UpdateUrl", server.Url());
        // The server's URL goes through the store, the same way the client finds it.
        const UpdateResult result = CheckForUpdate(store_, 5000);
        EXPECT_EQ(result.Outcome, c.outcome);
        if (c.outcome != UpdateResult::Error) {
            EXPECT_EQ(result.Version, c.version);
        }
    }
}

TEST_F(UpdateCheckTest, MessagesSayWhatTheUserIsTold) {
    // A failed fetch yields the fixed error message, whatever the bytes.
    EXPECT_EQ(EvaluateVersionReply({}, false).Message, "Could not obtain latest version number.");
    const std::vector<uint8_t> newer = {'v', '2', '.', '0'};
    EXPECT_EQ(EvaluateVersionReply(newer, true).Message,
              "A new version of Vantorel is available (v2.0).\nWould you like to download it?");
    const std::vector<uint8_t> same = {'v', '1', '.', '6', '4'};
    EXPECT_EQ(EvaluateVersionReply(same, true).Message, "Your version (v1.64) is up-to-date.");
}

TEST_F(UpdateCheckTest, SilentServerAndClosedPortEndInTheErrorWithinTheLimit) {
    TinyServer silent("", false);
    store_.WriteString("General", "UpdateUrl", silent.Url());
    // The silent server accepts but never replies, so only the 300 ms limit ends the check.
    EXPECT_EQ(CheckForUpdate(store_, 300).Outcome, UpdateResult::Error);
    std::string closedUrl;
    {
        TinyServer gone("v9");
        // Leaving this scope closes the server, so its port refuses the next connection.
        closedUrl = gone.Url();
    }
    store_.WriteString("General", "UpdateUrl", closedUrl);
    EXPECT_EQ(CheckForUpdate(store_, 2000).Outcome, UpdateResult::Error);
}

}  // namespace
