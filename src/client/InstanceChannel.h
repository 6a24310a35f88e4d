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
// Wire format: one connection per message. The sender writes one request line, the instance
// answers with one reply line and closes.
//   request: "MSG <msg> <wParam> <lParam> <text>\n"
//   reply:   "OK <result>\n" | "TEXT <text>\n" | "ERR <reason>\n"
// Numbers are decimal; texts have "%", control bytes and DEL written %XX; a line holds at most
// kMaxLineBytes. 40007 carries its config file name as the text; copy-data is message 74 with
// the data identifier as lParam and the data block as the text.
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
    // A forwarder waits this long for each message: the instance may fade out (40004) or
    // reload (copy-data) before it answers.
    static constexpr int kForwardLimitMs = 10000;
    // The instance gives a connected sender this long to deliver its request and take the
    // reply, so a stuck sender cannot freeze the window for longer.
    static constexpr int kServeLimitMs = 1000;
    static constexpr size_t kMaxLineBytes = 65536;

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Takes the record's lock and listens on its socket, replacing the socket a dead instance
    // left. Null when another process is the instance; null with *error set when the folder
    // or the socket could not be set up.
    static std::unique_ptr<InstanceChannel> TryBecomeInstance(const std::string& recordName,
                                                              std::string* error = nullptr);

    // The listening socket: readable while a sender waits.
    int Fd() const { return listenFd_; }
    // Answers one waiting sender through the handler; false when none was waiting. An error
    // the handler throws is answered "ERR" and thrown on.
    bool HandlePending(MessageHandler& handler);
    const std::string& SocketPath() const { return socketPath_; }

    // What the instance does with a message, also for the messages a new instance sends to
    // itself.
    static InstanceReply Deliver(MessageHandler& handler, const InstanceMessage& message);

    // Sends each message to the instance of the record and waits for its reply. Once the
    // instance is found to be gone or a reply is late, the remaining messages are not sent.
    static std::vector<InstanceReply> Forward(const std::string& recordName,
                                              const std::vector<InstanceMessage>& messages,
                                              int limitMs = kForwardLimitMs);

    // Folder and file of a record's socket (the folder is not created).
    static std::string Folder();
    static std::string PathFor(const std::string& recordName, const std::string& extension);

    // Wire texts, public for the tests.
    static std::string EncodeWireText(std::string_view text);
    static std::optional<std::string> DecodeWireText(std::string_view text);

private:
    InstanceChannel(int lockFd, int listenFd, std::string socketPath)
        : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}

    int lockFd_;
    int listenFd_;
    std::string socketPath_;
};

} // namespace vantorel
