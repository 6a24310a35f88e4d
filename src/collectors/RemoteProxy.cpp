/*
 * Opens a TCP connection to a remote meter server through a SOCKS 5 or HTTP CONNECT proxy.
 * FromSettings reads the proxy settings and hands them to Parse, which turns the server text into
 * a RemoteProxy; a malformed address comes back marked Unsupported rather than absent. Connect
 * dials the proxy, runs the matching handshake on the same TcpConnection and closes it on any
 * failure, so the caller gets either an open tunnel or a closed connection. All waits share one
 * deadline and check the optional stop flag.
 */
#include "collectors/RemoteProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

#include "platform/TcpConnection.h"
#include "support/ProxySettings.h"
#include "support/Text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `end`, clamped at 0 so a passed deadline reads as none left; ReadExact treats
// 0 as timed out.
int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Exactly `n` bytes of a binary reply, before anything was read as lines.
bool ReadExact(int fd, unsigned char* out, size_t n, Clock::time_point end,
               const std::atomic<bool>* stop) {
    // Loops until all n bytes have come, since a reply may arrive split over several recv calls.
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        // The proxy closed the connection before the reply was complete.
        if (r == 0) return false;
        if (errno == EINTR) continue;
        // Only a would-block result leads to waiting; any other error ends the read.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Short slices, so a stop request is seen within 100 ms.
        for (;;) {
            if (stop && stop->load()) return false;
            int left = MsLeft(end);
            if (left == 0) return false;
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, std::min(left, 100));
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return false;
        }
    }
    return true;
}

// Base64 with '=' padding, used for the Basic login: "ab" gives the 16 bits 0x6162, encoded as
// "YWI=" with one pad.
std::string Base64(const std::string& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// host:port as a request target, an IPv6 address in brackets.
std::string Authority(const std::string& host, int port) {
    // Any colon marks an IPv6 address, so ("::1", 443) becomes "[::1]:443" while a name or IPv4
    // address stays plain.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

std::optional<RemoteProxy> RemoteProxy::FromSettings(SettingsStore& settings) {
    // A proxy is used only when the first setting is exactly "-1"; any other text returns nullopt,
    // and Parse returns nullopt for an empty server.
    if (ReadProxySetting(settings, 0) != "-1") return std::nullopt;
    return Parse(ReadProxySetting(settings, 1), ReadProxySetting(settings, 2),
                 ReadProxySetting(settings, 3), ReadProxySetting(settings, 4));
}

std::optional<RemoteProxy> RemoteProxy::Parse(const std::string& server, const std::string& port,
                                              const std::string& username,
                                              const std::string& password) {
    std::string rest = Trim(server);
    if (rest.empty()) return std::nullopt;
    RemoteProxy proxy;
    proxy.Username = username;
    proxy.Password = password;
    // Without a scheme Type keeps its default, HttpConnect; a scheme other than socks5, socks5h or
    // http, such as https, marks the proxy Unsupported.
    if (size_t scheme = rest.find("://"); scheme != std::string::npos) {
        const std::string name = Lower(rest.substr(0, scheme));
        proxy.Type = name == "socks5" || name == "socks5h" ? Kind::Socks5
                     : name == "http"                      ? Kind::HttpConnect
                                                           : Kind::Unsupported;
        rest.erase(0, scheme + 3);
    }
    if (size_t slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
    // "user:password@host", as a proxy address may carry its login; the settings' own login
    // wins.
    if (size_t at = rest.rfind('@'); at != std::string::npos) {
        // Splitting at the last '@' keeps an '@' inside the password; the login splits at its
        // first colon, so "u:p:q" gives user u and password "p:q".
        const std::string login = rest.substr(0, at);
        rest.erase(0, at + 1);
        if (proxy.Username.empty()) {
            const size_t colon = login.find(':');
            proxy.Username = login.substr(0, colon);
            proxy.Password = colon == std::string::npos ? "" : login.substr(colon + 1);
        }
    }
    // The port setting counts only when it is a number from 1 to 65535; otherwise Port stays 1080.
    // A port in the server text replaces it below.
    if (auto number = ParseInteger(Trim(port)); number && *number > 0 && *number < 65536)
        proxy.Port = int(*number);
    std::string portText;
    // A bracketed IPv6 host: "[::1]:3128" gives host ::1 and port text 3128; without the closing
    // bracket the proxy is returned at once as Unsupported.
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos) {
            proxy.Type = Kind::Unsupported;
            return proxy;
        }
        proxy.Host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') portText = rest.substr(close + 2);
    } else if (size_t colon = rest.rfind(':');
               colon != std::string::npos && rest.find(':') == colon) {
        // Reached only with exactly one colon, so "proxy:8080" splits while an unbracketed IPv6
        // address, with several colons, is kept whole as the host.
        proxy.Host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    } else {
        proxy.Host = rest;
    }
    // An empty port text, as in "proxy:", keeps the port chosen above; a port text that is not a
    // number from 1 to 65535 makes the proxy Unsupported instead of falling back.
    if (!portText.empty()) {
        auto p = ParseInteger(portText);
        if (!p || *p <= 0 || *p > 65535)
            proxy.Type = Kind::Unsupported;
        else
            proxy.Port = int(*p);
    }
    // Text such as ":8080" leaves no host to dial.
    if (proxy.Host.empty()) proxy.Type = Kind::Unsupported;
    return proxy;
}

bool RemoteProxy::Connect(TcpConnection& connection, const std::string& host, int port,
                          int timeoutMs, const std::atomic<bool>* stop) const {
    // Closed first so that every false return below leaves the connection closed.
    connection.Close();
    if (Type == Kind::Unsupported || host.empty() || port <= 0 || port > 65535) return false;
    // One deadline for the whole: the handshake gets what the TCP connect left, so with 3000 ms
    // and a connect taking 1200 ms it has 1800 ms.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Dials the proxy's own Host and Port; the target host and port travel only inside the
    // handshake.
    if (!connection.Connect(Host, Port, timeoutMs, stop)) return false;
    const bool through = Type == Kind::Socks5
                             ? Socks5Handshake(connection, host, port, MsLeft(end), stop)
                             : HttpConnectHandshake(connection, host, port, MsLeft(end), stop);
    if (!through) connection.Close();
    return through;
}

bool RemoteProxy::Socks5Handshake(TcpConnection& connection, const std::string& host, int port,
                                  int timeoutMs, const std::atomic<bool>* stop) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto send = [&](const std::string& bytes) {
        return connection.Write(bytes, MsLeft(end), stop) == TcpConnection::Status::Ok;
    };
    // Large enough for the longest single read here: a 255-byte bound name plus the 2 port bytes.
    unsigned char reply[262];
    const bool login = !Username.empty();
    // RFC 1929 sends each length in one byte, so longer values cannot be sent.
    if (login && (Username.size() > 255 || Password.size() > 255)) return false;
    // Greeting: no authentication, or user name and password (RFC 1929) when one is set.
    if (!send(login ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3)))
        return false;
    if (!ReadExact(connection.Fd(), reply, 2, end, stop) || reply[0] != 5) return false;
    // Method 2 is followed only when a login was offered; otherwise only method 0 lets the
    // handshake go on, and any other choice fails.
    if (reply[1] == 2 && login) {
        std::string auth = "\x01";
        auth += char(Username.size());
        auth += Username;
        auth += char(Password.size());
        auth += Password;
        if (!send(auth)) return false;
        // The second byte of the login reply is its status; 0 means accepted.
        if (!ReadExact(connection.Fd(), reply, 2, end, stop) || reply[1] != 0) return false;
    } else if (reply[1] != 0) {
        return false;
    }
    // CONNECT to an address given as such, or to a name the proxy looks up.
    std::string request("\x05\x01\x00", 3);
    unsigned char address[16];
    // An IPv4 literal goes as type 1 and an IPv6 literal as type 4; anything else goes as a type-3
    // name with a length byte, for the proxy to resolve.
    if (inet_pton(AF_INET, host.c_str(), address) == 1) {
        request += '\x01';
        request.append(reinterpret_cast<char*>(address), 4);
    } else if (inet_pton(AF_INET6, host.c_str(), address) == 1) {
        request += '\x04';
        request.append(reinterpret_cast<char*>(address), 16);
    } else {
        if (host.size() > 255) return false;
        request += '\x03';
        request += char(host.size());
        request += host;
    }
    // Port in network byte order: 9090 is sent as 0x23 0x82.
    request += char((port >> 8) & 0xff);
    request += char(port & 0xff);
    if (!send(request)) return false;
    // The first four reply bytes are version, status (0 is success), a reserved byte and the
    // address type that sets how much follows.
    if (!ReadExact(connection.Fd(), reply, 4, end, stop) || reply[0] != 5 || reply[1] != 0)
        return false;
    // The bound address that follows is not needed, but it must be read past.
    size_t length;
    switch (reply[3]) {
    case 1:
        length = 4;
        break;
    case 4:
        length = 16;
        break;
    case 3:
        // A bound name comes with its length in one byte, read first.
        if (!ReadExact(connection.Fd(), reply, 1, end, stop)) return false;
        length = reply[0];
        break;
    default:
        return false;
    }
    // Reading the address and the two port bytes leaves the stream at the first byte from the
    // remote server.
    return ReadExact(connection.Fd(), reply, length + 2, end, stop);
}

bool RemoteProxy::HttpConnectHandshake(TcpConnection& connection, const std::string& host, int port,
                                       int timeoutMs, const std::atomic<bool>* stop) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Nothing that could split the request: the names come from configs and settings.
    for (const std::string* text : {&host, &Username, &Password})
        for (char c : *text)
            if (uint8_t(c) < 0x20 || c == 0x7f) return false;
    // The same authority serves as CONNECT target and Host header.
    const std::string target = Authority(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!Username.empty())
        request += "Proxy-Authorization: Basic " + Base64(Username + ":" + Password) + "\r\n";
    request += "\r\n";
    if (connection.Write(request, MsLeft(end), stop) != TcpConnection::Status::Ok) return false;
    std::string line;
    // The status line may be up to 8192 bytes and must start "HTTP/1." with a 2xx code from the
    // tenth character on, so "HTTP/1.1 200 Connection established" opens the tunnel and a 407
    // reply fails.
    if (connection.ReadLine(line, MsLeft(end), 8192, stop) != TcpConnection::Status::Ok)
        return false;
    // "HTTP/1.x 2xx ...": the tunnel is open.
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12 || line[8] != ' ' || line[9] != '2')
        return false;
    // Skips at most 100 header lines up to the blank line; a proxy that sends more makes the
    // handshake fail.
    for (int headers = 0; headers < 100; ++headers) {
        if (connection.ReadLine(line, MsLeft(end), 8192, stop) != TcpConnection::Status::Ok)
            return false;
        // The blank line ends the response; what follows is the remote server's dialogue.
        if (line.empty()) return true;
    }
    return false;
}

} // namespace vantorel
