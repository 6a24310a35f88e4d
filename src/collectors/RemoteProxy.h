#pragma once
// The way to a remote meter server through the proxy of the user's settings (UseProxy,
// ProxyServer, ProxyPort, ProxyUsername, ProxyPassword), read the way picture downloads read
// them: "socks5://host" or "socks5h://host" is a SOCKS 5 proxy, "http://host" or a bare host an
// HTTP proxy that opens a tunnel with CONNECT. A port in ProxyServer wins over ProxyPort; with
// neither it is 1080. A login in ProxyServer ("user:password@host") is used when ProxyUsername
// is empty. The proxy resolves the server's host name.
#include <atomic>
#include <optional>
#include <string>

namespace vantorel {

class SettingsStore;
class TcpConnection;

class RemoteProxy {
public:
    enum class Kind { Socks5, HttpConnect, Unsupported };
    static constexpr int kDefaultPort = 1080;

    Kind Type = Kind::HttpConnect;
    std::string Host;
    int Port = kDefaultPort;
    std::string Username;
    std::string Password;

    // nullopt when no proxy is to be used (UseProxy off, or no ProxyServer).
    static std::optional<RemoteProxy> FromSettings(SettingsStore& settings);
    static std::optional<RemoteProxy> Parse(const std::string& server, const std::string& port,
                                            const std::string& username,
                                            const std::string& password);

    // Connects to the proxy and has it open a connection to host:port; the whole of it within
    // `timeoutMs`. On success `connection` carries the remote dialogue; on failure it is closed.
    bool Connect(TcpConnection& connection, const std::string& host, int port, int timeoutMs,
                 const std::atomic<bool>* stop = nullptr) const;

private:
    bool Socks5Handshake(TcpConnection& connection, const std::string& host, int port,
                         int timeoutMs, const std::atomic<bool>* stop) const;
    bool HttpConnectHandshake(TcpConnection& connection, const std::string& host, int port,
                              int timeoutMs, const std::atomic<bool>* stop) const;
};

} // namespace vantorel
