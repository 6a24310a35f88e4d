#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BackgroundTestSupport.h"
#include "ScriptedServer.h"
#include "collectors/RemoteCollector.h"
#include "collectors/RemoteProxy.h"
#include "model/ClientState.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/PasswordScramble.h"
#include "support/SettingsStore.h"

namespace vantorel {
namespace {

using namespace bgtest;
using namespace nettest;

// A SOCKS 5 or HTTP CONNECT proxy on 127.0.0.1 that checks the login it was given, notes the
// targets it was asked for and relays bytes both ways.
class TestProxy {
public:
    enum class Mode { Socks5, Http };

    TestProxy(Mode mode, std::string user = "", std::string password = "")
        : mode_(mode), user_(std::move(user)), password_(std::move(password)) {}
    int Port() const { return server_.Port(); }
    int Accepted() const { return server_.Accepted(); }
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void Serve(ScriptedPeer& peer) {
        const int target = mode_ == Mode::Socks5 ? Socks5(peer) : Http(peer);
        if (target < 0) return;
        Relay(peer, target);
        close(target);
    }

    static void Send(int fd, const std::string& bytes) {
        (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    int Open(const std::string& host, int port) {
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(host + ":" + std::to_string(port));
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
        int fd = -1;
        for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
            fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                close(fd);
                fd = -1;
            }
        }
        freeaddrinfo(list);
        return fd;
    }

    int Socks5(ScriptedPeer& c) {
        unsigned char b[512];
        if (!c.Read(b, 2) || b[0] != 5 || !c.Read(b + 2, b[1])) return -1;
        const bool offersLogin = std::string(b + 2, b + 2 + b[1]).find('\x02') != std::string::npos;
        if (!user_.empty()) {
            if (!offersLogin) return c.Send(std::string("\x05\xff", 2)), -1;
            c.Send(std::string("\x05\x02", 2));
            std::string user, password;
            if (!c.Read(b, 2)) return -1;
            user.resize(b[1]);
            if (!c.Read(user.data(), user.size()) || !c.Read(b, 1)) return -1;
            password.resize(b[0]);
            if (!c.Read(password.data(), password.size())) return -1;
            const bool ok = user == user_ && password == password_;
            c.Send(std::string(ok ? "\x01\x00" : "\x01\x01", 2));
            if (!ok) return -1;
        } else {
            c.Send(std::string("\x05\x00", 2));
        }
        if (!c.Read(b, 4) || b[1] != 1) return -1;
        std::string host;
        if (b[3] == 1 && c.Read(b, 4)) {
            char text[INET_ADDRSTRLEN];
            host = inet_ntop(AF_INET, b, text, sizeof text);
        } else if (b[3] == 3 && c.Read(b, 1)) {
            host.resize(b[0]);
            if (!c.Read(host.data(), host.size())) return -1;
        } else {
            return -1;
        }
        if (!c.Read(b, 2)) return -1;
        int target = Open(host, b[0] << 8 | b[1]);
        // A reply with a bound address as a name, which the client has to read past.
        c.Send(target < 0 ? std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10)
                          : std::string("\x05\x00\x00\x03\x05proxy\x12\x34", 12));
        return target;
    }

    int Http(ScriptedPeer& c) {
        std::string head, line;
        while (c.ReadLine(line) && !line.empty() && head.size() < 8192) head += line + "\r\n";
        if (head.rfind("CONNECT ", 0) != 0) return -1;
        if (!user_.empty() &&
            head.find("\r\nProxy-Authorization: Basic bWV0ZXI6czNjcmV0\r\n") == std::string::npos)
            return c.Send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"), -1;
        const std::string target = head.substr(8, head.find(' ', 8) - 8);
        const size_t colon = target.rfind(':');
        int fd = Open(target.substr(0, colon), std::atoi(target.c_str() + colon + 1));
        c.Send(fd < 0 ? "HTTP/1.1 502 Bad Gateway\r\n\r\n"
                      : "HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n");
        return fd;
    }

    void Relay(ScriptedPeer& c, int target) {
        Send(target, c.TakeBuffered());
        char buf[4096];
        while (!c.Stopping()) {
            pollfd p[2] = {{c.Fd(), POLLIN, 0}, {target, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!p[i].revents) continue;
                ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                Send(p[1 - i].fd, std::string(buf, size_t(n)));
            }
        }
    }

    Mode mode_;
    std::string user_, password_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    // Last: its connections end before what they use goes.
    ScriptedServer server_{[this](ScriptedPeer& peer, int) { Serve(peer); }};
};

void AnswerFortyTwo(ScriptedPeer& peer, int) {
    std::string line;
    while (peer.ReadLine(line))
        peer.Send("Vantorel/1.1 200 OK\r\nMeter: m\r\nLines: 1\r\n42\r\n@END_METER@\r\n");
}

struct ProxySetting {
    bool use = true;
    std::string server, port, user, password;
};

class RemoteProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadLanguage();
        SetClientPaused(false);
    }
    void TearDown() override { EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000)); }

    // The remote source's value with these proxy settings.
    std::string ValueThrough(const ProxySetting& s, const std::string& host, int port) {
        SettingsStore settings(dir_.Path() + "/settings.ini");
        settings.WriteValues("General", {{"UseProxy", s.use ? 1 : 0},
                                         {"ProxyServer", s.server},
                                         {"ProxyPort", s.port},
                                         {"ProxyUsername", s.user},
                                         {"ProxyPassword", PasswordScramble(s.password)}});
        TRemoteCollector source;
        source.ProxySettings = &settings;
        source.ReadTimeLimitMs = 2000;
        auto ini = TMemIniFile::FromText(
            "[S]\nHostName=" + host + "\nPort=" + std::to_string(port) + "\nRemoteMeterName=m\n");
        source.LoadFromIni(ini, "S");
        if (!FirstValue(source)) return "(no value)";
        return source.GetValue();
    }

    TempDir dir_;
};

TEST_F(RemoteProxyTest, SettingsReadAsPictureDownloadsReadThem) {
    using Kind = RemoteProxy::Kind;
    const struct {
        const char* server;
        const char* port;
        Kind kind;
        const char* host;
        int proxyPort;
    } cases[] = {
        {"proxy.lan", "3128", Kind::HttpConnect, "proxy.lan", 3128},
        {"http://proxy.lan:8080/", "3128", Kind::HttpConnect, "proxy.lan", 8080},
        {"SOCKS5://10.0.0.1", "", Kind::Socks5, "10.0.0.1", 1080},
        {"socks5h://[::1]:9050", "", Kind::Socks5, "::1", 9050},
        {"socks4://proxy.lan", "1080", Kind::Unsupported, "proxy.lan", 1080},
        {"proxy.lan:99999", "", Kind::Unsupported, "proxy.lan", 1080},
        {"http://", "", Kind::Unsupported, "", 1080},
    };
    for (const auto& c : cases) {
        auto proxy = RemoteProxy::Parse(c.server, c.port, "u", "p");
        ASSERT_TRUE(proxy) << c.server;
        EXPECT_EQ(proxy->Type, c.kind) << c.server;
        EXPECT_EQ(proxy->Host, c.host) << c.server;
        EXPECT_EQ(proxy->Port, c.proxyPort) << c.server;
        EXPECT_EQ(proxy->Username + ":" + proxy->Password, "u:p") << c.server;
    }
    EXPECT_FALSE(RemoteProxy::Parse("  ", "1080", "", ""));
    // A login in the address serves when the settings have none.
    auto proxy = RemoteProxy::Parse("socks5://me:pa@ss@proxy.lan:1081", "", "", "");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->Host, "proxy.lan");
    EXPECT_EQ(proxy->Port, 1081);
    EXPECT_EQ(proxy->Username + "|" + proxy->Password, "me|pa@ss");
    proxy = RemoteProxy::Parse("http://me:pass@proxy.lan", "", "u", "p");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->Host, "proxy.lan");
    EXPECT_EQ(proxy->Username + "|" + proxy->Password, "u|p");
}

TEST_F(RemoteProxyTest, RemoteMetersGoThroughTheProxy) {
    ScriptedServer meters(AnswerFortyTwo);
    const struct {
        TestProxy::Mode mode;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
    } cases[] = {
        {TestProxy::Mode::Socks5, "socks5://", "", "", "127.0.0.1"},
        {TestProxy::Mode::Socks5, "socks5h://", "meter", "s3cret", "127.0.0.1"},
        // The proxy, not the client, looks the name up.
        {TestProxy::Mode::Socks5, "socks5://", "", "", "localhost"},
        {TestProxy::Mode::Http, "", "", "", "127.0.0.1"},
        {TestProxy::Mode::Http, "http://", "meter", "s3cret", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        TestProxy proxy(c.mode, c.user, c.password);
        ProxySetting s{true, std::string(c.scheme) + "127.0.0.1", std::to_string(proxy.Port()),
                       c.user, c.password};
        EXPECT_EQ(ValueThrough(s, c.host, meters.Port()), "42") << c.scheme << c.user;
        EXPECT_EQ(proxy.Targets(), std::vector<std::string>{c.host + std::string(":") +
                                                            std::to_string(meters.Port())})
            << c.scheme << c.user;
    }
    EXPECT_EQ(meters.Accepted(), 5);
}

TEST_F(RemoteProxyTest, RefusedOrUnusableProxiesCannotConnect) {
    ScriptedServer meters(AnswerFortyTwo);
    int closedPort;
    {
        ScriptedServer probe([](ScriptedPeer&, int) {});
        closedPort = probe.Port();
    }
    TestProxy socks(TestProxy::Mode::Socks5, "meter", "s3cret");
    TestProxy http(TestProxy::Mode::Http, "meter", "s3cret");
    const std::string socksPort = std::to_string(socks.Port());
    const std::string httpPort = std::to_string(http.Port());
    const struct {
        ProxySetting setting;
        int meterPort;
    } cases[] = {
        {{true, "socks5://127.0.0.1", socksPort, "meter", "wrong"}, meters.Port()},
        {{true, "socks5://127.0.0.1", socksPort, "", ""}, meters.Port()},
        {{true, "http://127.0.0.1", httpPort, "meter", "wrong"}, meters.Port()},
        {{true, "http://127.0.0.1", httpPort, "meter", "s3cret"}, closedPort},
        {{true, "socks5://127.0.0.1", socksPort, "meter", "s3cret"}, closedPort},
        {{true, "127.0.0.1", std::to_string(closedPort), "", ""}, meters.Port()},
        {{true, "socks4://127.0.0.1", socksPort, "", ""}, meters.Port()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueThrough(c.setting, "127.0.0.1", c.meterPort), "Unable To Connect")
            << c.setting.server << " " << c.setting.password << " " << c.meterPort;
    EXPECT_EQ(meters.Accepted(), 0);
}

TEST_F(RemoteProxyTest, CheckNamesTheProxyInUse) {
    SettingsStore settings(dir_.Path() + "/settings.ini");
    TRemoteCollector source;
    source.HostName = "meters.lan";
    source.RemoteMeterName = "CPU";
    source.ProxySettings = &settings;
    const std::pair<ProxySetting, const char*> cases[] = {
        {{false, "socks5://p.lan", "1080", "", ""}, "CPU at meters.lan:9090"},
        {{true, "socks5://p.lan", "1081", "", ""},
         "CPU at meters.lan:9090 through the SOCKS 5 proxy p.lan:1081"},
        {{true, "p.lan:3128", "", "", ""},
         "CPU at meters.lan:9090 through the HTTP proxy p.lan:3128"},
        {{true, "socks4://p.lan", "", "", ""}, "(the proxy setting cannot be used"},
    };
    for (const auto& [s, expected] : cases) {
        settings.WriteValues(
            "General",
            {{"UseProxy", s.use ? 1 : 0}, {"ProxyServer", s.server}, {"ProxyPort", s.port}});
        const std::string work = source.BackgroundWork();
        EXPECT_NE(work.find(expected), std::string::npos) << work;
        if (!s.use) {
            EXPECT_EQ(work.find("proxy"), std::string::npos) << work;
        }
    }
}

TEST_F(RemoteProxyTest, ProxySettingOffOrEmptyConnectsDirectly) {
    ScriptedServer meters(AnswerFortyTwo);
    TestProxy socks(TestProxy::Mode::Socks5);
    const std::string port = std::to_string(socks.Port());
    EXPECT_EQ(ValueThrough({false, "socks5://127.0.0.1", port, "", ""}, "127.0.0.1", meters.Port()),
              "42");
    EXPECT_EQ(ValueThrough({true, "", port, "", ""}, "127.0.0.1", meters.Port()), "42");
    EXPECT_EQ(socks.Accepted(), 0);
    EXPECT_EQ(meters.Accepted(), 2);
}

} // namespace
} // namespace vantorel
