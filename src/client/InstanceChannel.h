#pragma once
// How the processes of one instance name find each other: a Unix socket per instance record,
// bound only by the process that holds the record's lock, so of two starts at the same moment
// exactly one becomes the instance. Later starts connect and forward their messages.
//
// Folder: $XDG_RUNTIME_DIR/vantorel/ (else /tmp/vantorel-<uid>/), mode 0700, ours alone.
// Files: <name>.sock and <name>.lock, where <name> is the record's lower-cased instance name
// ("VantorelClient-Work" gives "work"), or "@" and the whole lower-cased record name for other
// records (the taskbar record). Bytes other than a-z, 0-9, "-", "_", " " and a "." that does
// not lead are written %XX; a name too long for a socket address keeps its start and gets "~"
// and a 64-bit hash of the whole name.
//
// Wire format: one connection per message. The sender writes one request line; the instance
// answers "GO" when it takes the request up, then one reply line, and closes.
//   request: "MSG <msg> <wParam> <lParam> <text>\n"
//   taken:   "GO\n"
//   reply:   "OK <result>\n" | "TEXT <text>\n" | "ERR <reason>\n"
// Numbers are decimal; texts have "%", control bytes and DEL written %XX; a line holds at most
// kMaxLineBytes. 40007 carries its config file name as the text; copy-data is message 74 with
// the data identifier as lParam and the data block as the text. A sender that shuts its
// writing side before it has read "GO" withdraws the request: the instance never carries out a
// request whose sender has given up, so "not taken" is always true.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/InstanceMessage.h"
#include "client/MessageHandler.h"

namespace vantorel {

class InstanceChannel {
public:
    // A forwarder waits this long for the instance to take up each message (it may be fading
    // or loading for another sender)...
    static constexpr int kForwardLimitMs = 10000;
    // ...and this long for the answer once it has: a reload fades out, loads and fades in.
    static constexpr int kReplyLimitMs = 60000;
    // A sender that does not finish its request within this is dropped.
    static constexpr int kIdleLimitMs = 5000;
    // Senders served at once; past it the oldest one still writing its request is dropped.
    static constexpr size_t kMaxConnections = 128;
    static constexpr size_t kMaxLineBytes = 65536;

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Takes the record's lock and listens on its socket, replacing the socket a dead instance
    // left. Null when another process is the instance; null with *error set when the folder
    // or the socket could not be set up.
    static std::unique_ptr<InstanceChannel> TryBecomeInstance(const std::string& recordName,
                                                              std::string* error = nullptr);

    // Readable while there is something to do: a new sender, bytes from one, a reply to
    // finish, a sender to drop.
    int Fd() const { return pollFd_; }
    // Does what there is to do without ever waiting: accepts, reads what senders have sent,
    // answers the complete requests through the handler in the order they arrived (while
    // `canDeliver` allows; the others are held), writes replies. False when there was nothing
    // to do. Calls made from inside the handler return at once. An error the handler throws is
    // answered "ERR" and thrown on.
    bool HandlePending(MessageHandler& handler, const std::function<bool()>& canDeliver = {});
    // Complete requests waiting for delivery.
    size_t HeldRequests() const { return queue_.size(); }
    void SetIdleLimitMs(int ms) { idleLimitMs_ = ms; }
    const std::string& SocketPath() const { return socketPath_; }

    // What the instance does with a message, also for the messages a new instance sends to
    // itself.
    static InstanceReply Deliver(MessageHandler& handler, const InstanceMessage& message);

    // Sends each message to the instance of the record and waits for its reply. Once the
    // instance is found to be gone or a reply is late, the remaining messages are not sent.
    static std::vector<InstanceReply> Forward(const std::string& recordName,
                                              const std::vector<InstanceMessage>& messages,
                                              int limitMs = kForwardLimitMs,
                                              int replyLimitMs = kReplyLimitMs);
    // The same to the instance whose socket file is `socketPath` (as found in Folder()).
    static std::vector<InstanceReply> ForwardToSocket(const std::string& socketPath,
                                                      const std::vector<InstanceMessage>& messages,
                                                      int limitMs = kForwardLimitMs,
                                                      int replyLimitMs = kReplyLimitMs);

    // Folder and file of a record's socket (the folder is not created).
    static std::string Folder();
    static std::string PathFor(const std::string& recordName, const std::string& extension);

    // Wire texts, public for the tests.
    static std::string EncodeWireText(std::string_view text);
    static std::optional<std::string> DecodeWireText(std::string_view text);

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Reading, Queued, Writing };
    struct Connection {
        State state = State::Reading;
        std::string in, out;
        InstanceMessage message;
        Clock::time_point deadline;
    };

    InstanceChannel(int lockFd, int listenFd, int pollFd, int timerFd, std::string socketPath)
        : lockFd_(lockFd), listenFd_(listenFd), pollFd_(pollFd), timerFd_(timerFd),
          socketPath_(std::move(socketPath)) {}

    bool AcceptAll();
    bool ReadFrom(int fd, Connection& c);
    bool Flush(int fd, Connection& c);
    void Finish(int fd, Connection& c, const std::string& reply);
    void Drop(int fd);
    void DropOldestReader();
    void Watch(int fd, uint32_t events);
    void ArmTimer();

    int lockFd_;
    int listenFd_;
    int pollFd_;
    int timerFd_;
    std::string socketPath_;
    std::map<int, Connection> connections_;
    std::deque<int> queue_;
    int idleLimitMs_ = kIdleLimitMs;
    bool serving_ = false;
};

} // namespace vantorel
