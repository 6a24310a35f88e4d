/*
 * Tests the single-instance channel, which runs over Unix sockets. It covers how a record name
 * maps to a socket file in a private per-user folder, how texts are percent-escaped on the wire,
 * and how one process wins a record while later ones forward messages to it and collect one reply
 * per message. Instances either run in forked children through InstanceProcess or are served in
 * this process by polling Fd() and calling HandlePending. The RecordingHandler's log pipe shows
 * which messages reached the handler and in what order.
 */
#include "client/InstanceChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "InstanceTestSupport.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    // UseTestSocketFolder points XDG_RUNTIME_DIR at this run's folder, and the channel keeps its
    // sockets in a vantorel folder below it, so every expected path here starts from folder_.
    void SetUp() override { folder_ = UseTestSocketFolder() + "/vantorel"; }
    std::string folder_;
};

TEST_F(InstanceChannelTest, SocketFileNames) {
    auto path = [](const std::string& record) { return InstanceChannel::PathFor(record, ".sock"); };
    // The VantorelClient- prefix is dropped and the rest lowercased, so "Work" gives work.sock
    // and, on the next line, case never splits one name into two sockets.
    EXPECT_EQ(path("VantorelClient-Work"), folder_ + "/work.sock");
    EXPECT_EQ(path("VantorelClient-work"), path("VantorelClient-WORK"));
    EXPECT_EQ(path("VantorelClient-default taskbar"), folder_ + "/default taskbar.sock");
    // The taskbar record is not the client record of the name Default Taskbar.
    EXPECT_EQ(path("VantorelTaskbar-Default Taskbar"),
              folder_ + "/@vantoreltaskbar-default taskbar.sock");
    // Characters that would change the path are escaped as %XX. A slash becomes %2F, and a leading
    // dot becomes %2E so ".." cannot climb out. A leading @ becomes %40 so no client name can
    // collide with the taskbar form above. The percent sign becomes %25 so the escaping stays
    // reversible.
    EXPECT_EQ(path("VantorelClient-a/b"), folder_ + "/a%2Fb.sock");
    EXPECT_EQ(path("VantorelClient-.."), folder_ + "/%2E..sock");
    EXPECT_EQ(path("VantorelClient-@x"), folder_ + "/%40x.sock");
    EXPECT_EQ(path("VantorelClient-50%"), folder_ + "/50%25.sock");
    // An empty name still yields a file, ".sock", inside the folder.
    EXPECT_EQ(path("VantorelClient-"), folder_ + "/.sock");
    // These two byte strings differ in one byte, and lowercasing must not merge them into one
    // socket.
    EXPECT_NE(path("VantorelClient-\xC3\xA4"), path("VantorelClient-\xC3\x84"));
}

// Names of 300 characters would overflow sun_path. PathFor must shorten them so that path plus
// terminating NUL fits (hence LT), while a and b, differing only in their last character, still
// get different paths.
TEST_F(InstanceChannelTest, LongNamesFitASocketAddressAndStayApart) {
    const std::string a = "VantorelClient-" + std::string(300, 'a') + "1";
    const std::string b = "VantorelClient-" + std::string(300, 'a') + "2";
    // Each escaped slash takes three characters, so this name overflows too unless shortened.
    const std::string c = "VantorelClient-" + std::string(100, '/');
    for (const auto& record : {a, b, c})
        EXPECT_LT(InstanceChannel::PathFor(record, ".sock").size(), sizeof(sockaddr_un::sun_path));
    EXPECT_NE(InstanceChannel::PathFor(a, ".sock"), InstanceChannel::PathFor(b, ".sock"));

    // Both long records can be held at once, so shortening did not make them share one socket.
    auto first = InstanceChannel::TryBecomeInstance(a);
    auto second = InstanceChannel::TryBecomeInstance(b);
    EXPECT_TRUE(first && second);
}

TEST_F(InstanceChannelTest, FolderIsPrivate) {
    // The folder is made group- and world-readable first, and TryBecomeInstance must tighten it to
    // 0700 rather than accept it as found.
    mkdir(folder_.c_str(), 0755);
    chmod(folder_.c_str(), 0755);
    auto channel = InstanceChannel::TryBecomeInstance("VantorelClient-private");
    ASSERT_TRUE(channel);
    struct stat st;
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceChannelTest, FallbackFolderWithoutRuntimeDir) {
    unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, or with a relative one, Folder() falls back to /tmp/vantorel- plus
    // the effective uid. UseTestSocketFolder then restores the test folder so later tests are
    // unaffected.
    EXPECT_EQ(InstanceChannel::Folder(), "/tmp/vantorel-" + std::to_string(geteuid()));
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(InstanceChannel::Folder(), "/tmp/vantorel-" + std::to_string(geteuid()));
    UseTestSocketFolder();
    EXPECT_EQ(InstanceChannel::Folder(), folder_);
}

TEST_F(InstanceChannelTest, WireTexts) {
    // Each pair is a text and its wire form. Percent, LF, CR, NUL and 0x7F become %XX with
    // uppercase hex, while the two high bytes pass through unchanged, so a text never breaks the
    // line it travels on.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"50% a\nb\r", "50%25 a%0Ab%0D"},
        {std::string("z\0y", 3), "z%00y"},
        {"\xC3\xB6\x7F", "\xC3\xB6%7F"},
        {"", ""},
    };
    // Each case is checked both ways, so encoding and decoding stay exact inverses, including for
    // the empty text.
    for (const auto& [text, wire] : cases) {
        EXPECT_EQ(InstanceChannel::EncodeWireText(text), wire);
        EXPECT_EQ(InstanceChannel::DecodeWireText(wire), text);
    }
    // A percent sign without two hex digits after it (at the end, with one digit, or with a
    // non-hex digit) makes the whole decode fail instead of passing the text through.
    for (const char* bad : {"%", "%4", "%G0", "a%0"})
        EXPECT_EQ(InstanceChannel::DecodeWireText(bad), std::nullopt) << bad;
}

TEST_F(InstanceChannelTest, TwoProcessesRacingHaveOneWinner) {
    // Each round forks two children released at the same moment to take the same record. Exactly
    // one must win ('W') and the other must fail quietly ('F', no error text); never both win, and
    // neither reports an error ('E').
    for (int round = 0; round < 20; ++round) {
        const std::string record = "VantorelClient-race" + std::to_string(round);
        // go releases both children at once and result carries their one-letter outcomes back.
        // release keeps the winner holding the record until the parent has read both outcomes, so
        // the loser cannot win after the winner has already left.
        int go[2], result[2], release[2];
        ASSERT_EQ(pipe(go) | pipe(result) | pipe(release), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = fork();
            if (child == 0) {
                // Each child closes the write ends it does not use, so the parent's close of go[1]
                // and release[1] really reaches EOF in both children.
                close(go[1]);
                close(release[1]);
                char c;
                (void)!read(go[0], &c, 1); // both leave at once when the pipe closes
                std::string error;
                auto channel = InstanceChannel::TryBecomeInstance(record, &error);
                // 'W' means the channel was won, 'F' a plain loss, and 'E' a loss that came with
                // an error text.
                c = channel ? 'W' : error.empty() ? 'F' : 'E';
                (void)!write(result[1], &c, 1);
                (void)!read(release[0], &c, 1); // the winner holds on until both have told
                _exit(0);
            }
        }
        close(go[0]);
        close(release[0]);
        close(result[1]);
        // Closing the parent's last write end of go is what gives both children EOF and starts the
        // race.
        close(go[1]);
        std::string outcomes;
        char c;
        while (outcomes.size() < 2 && read(result[0], &c, 1) == 1) outcomes += c;
        // Closing release lets the winner exit and give up the record before the next round.
        close(release[1]);
        for (pid_t child : children) waitpid(child, nullptr, 0);
        close(result[0]);
        // The two outcomes arrive in either order, so they are sorted to compare against "FW".
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes, "FW") << "round " << round;
    }
}

// Sends one message of each kind to a forked instance. Plain messages return the handler's int,
// text queries return a string, 40007 names a config file, and 74 carries copy data with an id in
// lParam.
TEST_F(InstanceChannelTest, ForwarderGetsRepliesAndTexts) {
    const std::string record = "VantorelClient-replies";
    InstanceProcess instance(record, true);
    ASSERT_TRUE(instance.Won());

    // Copy data of 300 bytes, of which the log shows only the first 255 reaching the handler: 'C'
    // followed by 254 'x'.
    std::string copyData = std::string(300, 'x');
    copyData[0] = 'C';
    // Several entries show special handling. 12345 is refused as unknown. 40053 is a text query
    // with 3002, but with 42 it is answered -1 without reaching the handler. The name sent with
    // 40007 is cut at the NUL. Copy data with id 7 counts as delivered yet is never logged, and
    // with id 1000 it is cut at the line break.
    const std::vector<InstanceMessage> messages = {
        {39999},
        {40001, 1},
        {40010},
        {40020},
        {40021},
        {40053, 3002},
        {40053, 42},
        {40007, 0, 0, std::string("Clock.ini\0junk", 14)},
        {74, 0, 1000, copyData},
        {74, 0, 7, "ignored"},
        {74, 0, 1000, "Line\nbreak"},
        {12345},
        {40004},
    };
    auto replies = InstanceChannel::Forward(record, messages);
    ASSERT_EQ(replies.size(), messages.size());
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i].Delivered, messages[i].Msg != 12345) << i << replies[i].Error;
    // RecordingHandler answers 39999 with 1. 40001 with 1 sets pause and returns the earlier state
    // 0, and 40010 then toggles pause off and returns the new state 0.
    EXPECT_EQ(replies[0].Result, 1);
    EXPECT_EQ(replies[1].Result, 0); // the mark before
    EXPECT_EQ(replies[2].Result, 0); // the new mark
    EXPECT_TRUE(replies[3].IsText);
    EXPECT_EQ(replies[3].Text, "W\xC3\xB6rk");
    EXPECT_EQ(replies[4].Text, "50% a\nb");
    EXPECT_EQ(replies[5].Text, "text 40053 3002");
    EXPECT_FALSE(replies[6].IsText);
    EXPECT_EQ(replies[6].Result, -1);
    // An undelivered reply carries its reason in Error.
    EXPECT_NE(replies[11].Error.find("unknown message"), std::string::npos);

    const std::string log = instance.Stop();
    // The log shows each delivered message reached the handler once, in the order sent. The last
    // one, 40004, sets closed and ends the child's serve loop.
    EXPECT_EQ(log, "M 39999 0 0\n"
                   "M 40001 1 0\n"
                   "M 40010 0 0\n"
                   "T 40020 0\n"
                   "T 40021 0\n"
                   "T 40053 3002\n"
                   "F Clock.ini\n"
                   "C 1000 C" +
                       std::string(254, 'x') +
                       "\n"
                       "C 1000 Line\n"
                       "M 40004 0 0\n");
}

// A SIGKILLed instance cannot unlink its socket. The forwarder must see that nothing accepts on
// the stale file, and a later TryBecomeInstance must take the record over it.
TEST_F(InstanceChannelTest, StaleSocketOfADeadInstanceIsReplaced) {
    const std::string record = "VantorelClient-stale";
    const std::string socketPath = InstanceChannel::PathFor(record, ".sock");
    {
        InstanceProcess dead(record, true);
        ASSERT_TRUE(dead.Won());
        dead.Kill();
    }
    struct stat st;
    ASSERT_EQ(stat(socketPath.c_str(), &st), 0) << "a killed instance leaves its socket";

    // Nobody holds the record: the forwarder learns at once, whatever its limit.
    auto replies = InstanceChannel::Forward(record, {{39999}, {40000}}, 60000);
    EXPECT_FALSE(replies[0].Delivered);
    EXPECT_EQ(replies[0].Error, "no instance is running");
    // The second message is not delivered either, since nothing is there to take it.
    EXPECT_FALSE(replies[1].Delivered);

    // Winning here shows the stale file did not block taking the record.
    auto channel = InstanceChannel::TryBecomeInstance(record);
    ASSERT_TRUE(channel);
    // The forwarder runs in a child so this process can serve it. Its exit code carries the
    // reply's Result (1 for 39999), or 99 if nothing was delivered.
    pid_t forwarder = fork();
    if (forwarder == 0) {
        auto r = InstanceChannel::Forward(record, {{39999}});
        _exit(r[0].Delivered ? int(r[0].Result) : 99);
    }
    int logFd[2];
    ASSERT_EQ(pipe(logFd), 0);
    // The log pipe is never read here; it only gives the handler somewhere to write.
    RecordingHandler handler(logFd[1]);
    int status = 0;
    // Serves in 50 ms polls until the forwarder has exited, since it cannot finish without this
    // process answering.
    while (waitpid(forwarder, &status, WNOHANG) == 0) {
        pollfd p{channel->Fd(), POLLIN, 0};
        if (poll(&p, 1, 50) > 0) channel->HandlePending(handler);
    }
    close(logFd[0]);
    close(logFd[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // Destroying the channel removes its socket file, unlike the kill above.
    channel.reset();
    EXPECT_NE(stat(socketPath.c_str(), &st), 0) << "a closing instance removes its socket";
}

TEST_F(InstanceChannelTest, HungInstanceMakesTheForwarderGiveUp) {
    const std::string record = "VantorelClient-hung";
    // With serve false the child holds the record but never polls its socket. The 200 ms limit
    // runs out on the first message, the rest are reported not sent, and the empty log shows
    // nothing reached the handler.
    InstanceProcess hung(record, false);
    ASSERT_TRUE(hung.Won());
    auto replies = InstanceChannel::Forward(record, {{40000}, {40001, 1}}, 200);
    EXPECT_FALSE(replies[0].Delivered);
    EXPECT_EQ(replies[0].Error, "no answer within 200 ms");
    EXPECT_EQ(replies[1].Error, "not sent: no answer within 200 ms");
    EXPECT_EQ(hung.Stop(), "");
}

// A sender on the test's side of a channel served in this process.
int ConnectTo(const InstanceChannel& channel) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strcpy fits only because PathFor keeps paths shorter than sun_path, as the long-name test
    // checks.
    strcpy(addr.sun_path, channel.SocketPath().c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Serves the channel until `done` holds or 10 s have passed.
void ServeUntil(InstanceChannel& channel, MessageHandler& handler,
                const std::function<bool()>& done, const std::function<bool()>& canDeliver = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        pollfd p{channel.Fd(), POLLIN, 0};
        // poll waits at most 20 ms, so done() and canDeliver are checked again even when no byte
        // arrives; that is how held requests get released once canDeliver turns true.
        poll(&p, 1, 20);
        channel.HandlePending(handler, canDeliver); // held requests wake nothing
    }
}

// Reads what is there without waiting; true once the other side has closed.
bool ReadSome(int fd, std::string& into) {
    char buf[256];
    while (true) {
        // Returns false when no more bytes are waiting (recv fails with MSG_DONTWAIT) and true at
        // EOF (n == 0).
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            into.append(buf, size_t(n));
        else
            return n == 0;
    }
}

TEST_F(InstanceChannelTest, NothingWaitingAndBadRequests) {
    auto channel = InstanceChannel::TryBecomeInstance("VantorelClient-bad");
    ASSERT_TRUE(channel);
    // The channel is served in this process with a 200 ms idle limit. Each bad request is answered
    // with one ERR line and the connection closed.
    channel->SetIdleLimitMs(200);
    int logFd[2];
    ASSERT_EQ(pipe(logFd), 0);
    RecordingHandler handler(logFd[1]);
    // With no sender connected, HandlePending reports that it did nothing.
    EXPECT_FALSE(channel->HandlePending(handler));

    auto exchange = [&](const std::string& request) {
        int fd = ConnectTo(*channel);
        // Sending runs on its own thread, so a request larger than the socket buffer cannot block
        // the thread that must serve it.
        std::thread sender([&] { (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL); });
        std::string reply;
        bool closed = false;
        // closed latches, so ReadSome is not called again on a socket already at EOF.
        ServeUntil(*channel, handler, [&] { return closed = closed || ReadSome(fd, reply); });
        sender.join();
        close(fd);
        return reply;
    };
    EXPECT_EQ(exchange("HELLO\n"), "ERR unreadable request\n");
    // The wParam field is not a number.
    EXPECT_EQ(exchange("MSG 40000 x 0 \n"), "ERR unreadable request\n");
    // %zz is not a valid escape, so the text cannot be decoded.
    EXPECT_EQ(exchange("MSG 40020 0 0 %zz\n"), "ERR unreadable request\n");
    // A line longer than kMaxLineBytes is refused without waiting for its newline.
    EXPECT_EQ(exchange(std::string(InstanceChannel::kMaxLineBytes + 10, 'M')),
              "ERR request too long\n");
    // A sender that never finishes its line is dropped once the idle limit has passed.
    EXPECT_EQ(exchange("MSG 39999"), "");
    // A valid request gets GO and then the handler's result, 1 for 39999.
    EXPECT_EQ(exchange("MSG 39999 0 0\n"), "GO\nOK 1\n");

    close(logFd[1]);
    char buf[256];
    ssize_t n = read(logFd[0], buf, sizeof buf);
    close(logFd[0]);
    // Only the one valid request reached the handler.
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "M 39999 0 0\n");
}

TEST_F(InstanceChannelTest, SilentSendersDoNotDelayARealOne) {
    const std::string record = "VantorelClient-silent";
    InstanceProcess instance(record, true);
    ASSERT_TRUE(instance.Won());
    // 50 senders that connect and say nothing (before, each held the instance for 1 s).
    std::vector<int> silent;
    for (int i = 0; i < 50; ++i) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, InstanceChannel::PathFor(record, ".sock").c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        silent.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    auto replies = InstanceChannel::Forward(record, {{39999}, {40010}});
    const auto took = std::chrono::steady_clock::now() - start;
    for (int fd : silent) close(fd);
    ASSERT_TRUE(replies[0].Delivered) << replies[0].Error;
    // Taken tells the forwarder the instance accepted the request, apart from its Result.
    EXPECT_TRUE(replies[0].Taken);
    EXPECT_EQ(replies[0].Result, 1);
    EXPECT_TRUE(replies[1].Delivered) << replies[1].Error;
    // Not a timing test: before the fix this took 50 s and more.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(instance.Stop(), "M 39999 0 0\nM 40010 0 0\n");
}

// While canDeliver returns false the channel holds requests instead of passing them to the
// handler. A forwarder that gives up is told it was neither delivered nor taken, and its request
// never runs. The others run in arrival order once holding ends.
TEST_F(InstanceChannelTest, HeldRequestsGoInOrderAndWithdrawnOnesNever) {
    const std::string record = "VantorelClient-held";
    auto channel = InstanceChannel::TryBecomeInstance(record);
    ASSERT_TRUE(channel);
    int logFd[2];
    ASSERT_EQ(pipe(logFd), 0);
    RecordingHandler handler(logFd[1]);
    bool hold = true;
    auto canDeliver = [&] { return !hold; };

    // A forwarder that gives up while the instance holds its request (a fade runs).
    pid_t quitter = fork();
    if (quitter == 0) {
        auto r = InstanceChannel::Forward(record, {{40000}}, 300);
        // Exit code 0 only if the reply is undelivered, untaken and carries the timeout text.
        _exit(!r[0].Delivered && !r[0].Taken && r[0].Error == "no answer within 300 ms" ? 0 : 1);
    }
    int status = -1;
    ServeUntil(
        *channel, handler, [&] { return waitpid(quitter, &status, WNOHANG) == quitter; },
        canDeliver);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the quitter was told something untrue";
    // The withdrawn request still counts as held after its forwarder has left.
    EXPECT_EQ(channel->HeldRequests(), 1u);

    // Two patient ones, one after the other.
    std::vector<pid_t> patient;
    const std::vector<InstanceMessage> sent = {{74, 0, 1000, "First.ini"}, {40004}};
    // Each patient forwarder starts only once the previous request is held, so arrival order is
    // fixed: copy data first, then 40004.
    for (size_t i = 0; i < sent.size(); ++i) {
        pid_t child = fork();
        if (child == 0) {
            auto r = InstanceChannel::Forward(record, {sent[i]});
            _exit(r[0].Delivered && r[0].Taken ? 0 : 1);
        }
        patient.push_back(child);
        ServeUntil(
            *channel, handler, [&] { return channel->HeldRequests() == i + 2; }, canDeliver);
    }
    ASSERT_EQ(channel->HeldRequests(), 3u);
    // Releasing the hold lets ServeUntil's calls pass the held requests to the handler.
    hold = false;
    ServeUntil(
        *channel, handler, [&] { return channel->HeldRequests() == 0; }, canDeliver);
    for (pid_t child : patient) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Both patient forwarders report their message delivered and taken.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    close(logFd[1]);
    char buf[256];
    ssize_t n = read(logFd[0], buf, sizeof buf);
    close(logFd[0]);
    // The withdrawn reload never ran; the others ran in the order they came.
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "C 1000 First.ini\nM 40004 0 0\n");
}

TEST_F(InstanceChannelTest, MessagesTooLongAreNotSent) {
    // A message whose wire line reaches kMaxLineBytes is refused with this error rather than "no
    // instance is running", although no instance holds this record.
    auto replies = InstanceChannel::Forward(
        "VantorelClient-nobody", {{74, 0, 1000, std::string(InstanceChannel::kMaxLineBytes, 'x')}});
    EXPECT_EQ(replies[0].Error, "message too long");
}

} // namespace
