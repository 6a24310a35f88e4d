/*
 * Tests the POP3 mail collector against a scripted local server, a TLS server run as a child
 * Python process, and its static STAT-reply parser. The scripted Pop3 handler chooses its replies
 * from the USER name and logs every received line into a shared Pop3Log, which the test body reads
 * afterwards under the same mutex. Load builds each collector from INI text with a short time
 * limit, and the tests take its first value through FirstValue. TearDown then requires every
 * background worker to have ended.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "BackgroundTestSupport.h"
#include "ScriptedServer.h"
#include "collectors/MailCollector.h"
#include "model/ClientState.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/PasswordScramble.h"

namespace vantorel {
namespace {

using namespace bgtest;
using namespace nettest;

// A POP3 server whose behaviour is chosen by the user name.
struct Pop3Log {
    // Guards lines, since the connection handler appends to them while the test body reads them
    // once the dialogues are done.
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Answers only USER, PASS, STAT and QUIT; any other line is logged and left unanswered. The name
// taken from USER is kept for the later PASS and STAT branches, so a client that skipped USER
// would be treated as the empty name and get the default answers.
void Pop3(ScriptedPeer& peer, Pop3Log& log) {
    peer.Send("+OK POP3 ready\r\n");
    std::string line, user;
    while (peer.ReadLine(line)) {
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.lines.push_back(line);
        }
        // rfind from position 0 is a prefix test, so only lines that begin with "USER " match.
        if (line.rfind("USER ", 0) == 0) {
            user = line.substr(5);
            // closer returns at once and ends the handler without a reply; staller hands the
            // connection to Stall and never answers, leaving the collector's time limit to end the
            // wait.
            if (user == "closer") return;
            if (user == "staller") return peer.Stall();
            peer.Send("+OK\r\n");
        } else if (line.rfind("PASS", 0) == 0) {
            // The prefix "PASS" has no space, so a "PASS " line carrying an empty password still
            // matches and is answered.
            peer.Send(user == "rejected" ? "-ERR invalid user or password\r\n" : "+OK in\r\n");
        } else if (line == "STAT") {
            if (user == "statfails") {
                peer.Send("-ERR mailbox locked by another session\r\n");
            } else if (user == "split") {
                // The reply arrives in two writes 50 ms apart; a reader that stopped at the first
                // chunk would see "+OK 4" with no size, which CountFromStat turns into "".
                peer.Send("+OK 4");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                peer.Send(" 999\r\n");
            } else if (user == "empty") {
                peer.Send("+OK 0 0\r\n");
            } else if (user == "short") {
                // A bare +OK has no count, and the collector reports it like a failed login.
                peer.Send("+OK\r\n");
            } else {
                peer.Send("+OK 3 12345\r\n");
            }
        } else if (line == "QUIT") {
            peer.Send("+OK bye\r\n");
            return;
        }
    }
}

// storedPassword is the scrambled form as PasswordScramble produces it; the 300 ms limit keeps the
// stalling and refused cases short.
std::unique_ptr<TMailCollector> Load(int port, const std::string& user,
                                     const std::string& storedPassword,
                                     const std::string& server = "127.0.0.1") {
    auto source = std::make_unique<TMailCollector>();
    source->TimeLimitMs = 300;
    auto ini = TMemIniFile::FromText("[S]\nServer=" + server + "\nPort=" + std::to_string(port) +
                                     "\nUserName=" + user + "\nPassword=" + storedPassword + "\n");
    source->LoadFromIni(ini, "S");
    return source;
}

class MailCollectorTest : public ::testing::Test {
protected:
    // Each test starts with no language loaded and the client not paused, whatever an earlier test
    // left.
    void SetUp() override {
        UnloadLanguage();
        SetClientPaused(false);
    }
    // Fails the test if background workers still run after 10000 ms.
    void TearDown() override { EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000)); }
};

TEST_F(MailCollectorTest, DialogueOutcomes) {
    Pop3Log log;
    ScriptedServer server([&](ScriptedPeer& peer, int) { Pop3(peer, log); });
    const std::pair<const char*, const char*> cases[] = {
        {"alice", "3"},
        {"empty", "0"},
        {"split", "4"}, // the reply is read to its line end
        {"rejected", "[Invalid Login]"},
        {"statfails", "[Invalid Login]"}, // not "locked"
        {"short", "[Invalid Login]"},
        {"closer", "[Server Error]"},
        {"staller", "[Server Error]"}, // the time limit ends the wait
    };
    // Each case gets its own collector and connection, and the value is read only after FirstValue
    // succeeded.
    for (const auto& [user, expected] : cases) {
        auto source = Load(server.Port(), user, PasswordScramble("pw"));
        ASSERT_TRUE(FirstValue(*source)) << user;
        EXPECT_EQ(source->GetValue(), expected) << user;
    }
    // The log holds every case's dialogue in turn; alice runs first, so the first four lines are
    // her whole exchange.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.lines[0], "USER alice");
    EXPECT_EQ(log.lines[1], "PASS pw");
    EXPECT_EQ(log.lines[2], "STAT");
    EXPECT_EQ(log.lines[3], "QUIT");
}

TEST_F(MailCollectorTest, PasswordsLoadUnscrambled) {
    Pop3Log log;
    ScriptedServer server([&](ScriptedPeer& peer, int) { Pop3(peer, log); });
    // An empty stored text and one with a piece that is no number both load as "".
    for (const char* stored : {"", "12x"}) {
        auto source = Load(server.Port(), "bob", stored);
        ASSERT_TRUE(FirstValue(*source));
        EXPECT_EQ(source->Password, "");
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    // Each of the two logins sends PASS with an empty argument, so the exact line "PASS " with its
    // trailing space appears twice.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "PASS "), 2);
}

TEST_F(MailCollectorTest, ServerDownAndSettings) {
    int port;
    {
        // Once the probe server is gone nothing listens on its port, so the connection fails and
        // the value is "[Server Error]".
        ScriptedServer probe([](ScriptedPeer&, int) {});
        port = probe.Port();
    }
    auto source = Load(port, "x", PasswordScramble("p"));
    ASSERT_TRUE(FirstValue(*source));
    EXPECT_EQ(source->GetValue(), "[Server Error]");
    TMemIniFile ini;
    source->SaveToIni(ini, "S");
    // The password is saved scrambled; value_or("?") turns a text that fails to unscramble into a
    // visible mismatch.
    EXPECT_EQ(PasswordUnscramble(ini.ReadString("S", "Password", "")).value_or("?"), "p");
    // Only the part from "<POP3" on is compared; server and port are the ones Load set.
    EXPECT_EQ(source->GetXmlDescription().substr(source->GetXmlDescription().find("<POP3")),
              "<POP3 SERVER=\"127.0.0.1\" PORT=\"" + std::to_string(port) +
                  "\" INTERVAL=\"10\" />");
    EXPECT_EQ(source->DefaultText(), "Number of Mails: %v");
}

// The count is the first number after +OK and is given only when the size follows it: "+OK 3"
// yields "". Leading, repeated and trailing spaces and extra words are accepted; -ERR and the
// empty reply yield "".
TEST(MailStat, CountFromReply) {
    const std::pair<const char*, const char*> cases[] = {{"+OK 3 12345", "3"},
                                                         {"  +OK   12 9 extra ", "12"},
                                                         {"+OK 3", ""},
                                                         {"-ERR not now please", ""},
                                                         {"", ""}};
    for (const auto& [reply, count] : cases)
        EXPECT_EQ(TMailCollector::CountFromStat(reply), count) << reply;
}

// POP3 over TLS: a Python server with a certificate made by openssl for this test.
class TlsPop3 {
public:
    TlsPop3(const TempDir& dir, const std::string& mode) {
        const std::string d = dir.Path();
        ok_ = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + d +
                           "/key.pem' -out '" + d +
                           "/cert.pem' -days 1 -subj /CN=localhost "
                           "-addext subjectAltName=IP:127.0.0.1,DNS:localhost >/dev/null 2>&1")
                              .c_str()) == 0;
        // The script writes its port to a temporary file and renames it, so the reader never sees
        // a partly written number; each connection is served on its own daemon thread, and mode
        // "reject" answers PASS with -ERR.
        dir.Write("pop3tls.py", R"(import os, socket, ssl, sys, threading
cert, key, portfile, mode = sys.argv[1:5]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(8)
open(portfile + '.tmp', 'w').write(str(srv.getsockname()[1])); os.rename(portfile + '.tmp', portfile)
def serve(c):
    try:
        s = ctx.wrap_socket(c, server_side=True); f = s.makefile('rwb')
        def send(x): f.write(x.encode() + b'\r\n'); f.flush()
        send('+OK ready')
        while True:
            line = f.readline()
            if not line: return
            w = line.decode().strip().split(' ', 1); v = w[0].upper()
            if v == 'CAPA': send('+OK'); send('USER'); send('.')
            elif v == 'USER': send('+OK')
            elif v == 'PASS': send('-ERR auth failed' if mode == 'reject' else '+OK in')
            elif v == 'STAT': send('+OK 7 4242')
            elif v == 'QUIT': send('+OK bye'); return
            else: send('-ERR unknown')
    except Exception: pass
    finally: c.close()
while True:
    c, _ = srv.accept(); threading.Thread(target=serve, args=(c,), daemon=True).start()
)");
        if (!ok_) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child replaces itself with the Python server; if execlp returns, _exit(127) ends
            // the child without running the parent's exit handlers or test code.
            execlp("python3", "python3", (d + "/pop3tls.py").c_str(), (d + "/cert.pem").c_str(),
                   (d + "/key.pem").c_str(), (d + "/port").c_str(), mode.c_str(), nullptr);
            _exit(127);
        }
        // Waits for the port file to have content; because of the rename, that content is the
        // whole number.
        WaitUntil([&] { return !ReadAll(d + "/port").empty(); });
        port_ = std::atoi(ReadAll(d + "/port").c_str());
        ca_ = d + "/cert.pem";
    }
    // The server's accept loop never ends on its own, so SIGKILL stops it and waitpid reaps the
    // child.
    ~TlsPop3() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    const std::string& Ca() const { return ca_; }

private:
    bool ok_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string ca_;
};

TEST(MailTls, CountsOverTlsAndChecksTheCertificate) {
    UnloadLanguage();
    TempDir dir;
    TlsPop3 good(dir, "ok");
    ASSERT_GT(good.Port(), 0);
    TMailCollector c;
    c.Server = "pop3s://127.0.0.1";
    c.Port = good.Port();
    c.UserName = "u";
    c.Password = "p";
    c.TimeLimitMs = 5000;
    // Not trusted: the server's certificate is its own.
    EXPECT_EQ(c.CheckMailbox(), "[Server Error]");
    // Trusting the server's own certificate file lets the handshake pass, and STAT's "+OK 7 4242"
    // gives 7.
    c.CaFile = good.Ca();
    EXPECT_EQ(c.CheckMailbox(), "7");

    // A second directory is needed: the first already holds a port file, so the constructor's wait
    // would end at once with the old port.
    TempDir other;
    TlsPop3 rejecting(other, "reject");
    ASSERT_GT(rejecting.Port(), 0);
    c.Port = rejecting.Port();
    c.CaFile = rejecting.Ca();
    EXPECT_EQ(c.CheckMailbox(), "[Invalid Login]");
}

} // namespace
} // namespace vantorel
