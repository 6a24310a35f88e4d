#pragma once
// Fetching pictures from web addresses with libcurl: redirects followed, the user's proxy
// settings applied, every transfer bounded in time and size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

class SettingsStore;

struct TDownloadOptions {
    long TimeoutMs = 20000; // the whole transfer, redirects included
    size_t MaxBytes = size_t(32) << 20;
    bool UseProxy = false;
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyUsername;
    std::string ProxyPassword; // in clear
};

// The proxy settings of "General" (UseProxy, ProxyServer, ProxyPort, ProxyUsername and the
// scrambled ProxyPassword), trimmed; a password that cannot be unscrambled is empty.
TDownloadOptions DownloadOptionsFromSettings(SettingsStore& store);

// An HTTP(S) GET into memory. False on any transfer error, an HTTP error status, the time
// limit or more than MaxBytes of body; `data` is then empty.
bool DownloadToMemory(const std::string& url, const TDownloadOptions& options,
                      std::vector<uint8_t>& data);

} // namespace vantorel
