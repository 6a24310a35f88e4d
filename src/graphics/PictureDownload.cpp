/*
 * Downloads a URL into a byte vector through a libcurl API obtained from LoadCurl, and builds
 * download options from stored proxy settings. DownloadToMemory sets up one easy handle and lets
 * curl stream the body through Write into a TSink that enforces MaxBytes. It then releases the
 * handle and empties the vector on any failure, so callers see either a whole body or nothing.
 */
#include "graphics/PictureDownload.h"


#include <algorithm>
#include <cstdio>

#include "graphics/CurlLibrary.h"
#include "support/ProxySettings.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Per-transfer state for Write: the destination vector, the byte cap, and whether the cap was hit,
// so an overflow can be told apart from other curl errors after the transfer.
struct TSink {
    std::vector<uint8_t>* data;
    size_t maxBytes;
    bool overflow = false;
};

size_t Write(char* ptr, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    size_t bytes = size * count;
    // Compares against the room left instead of adding to the stored size, so the check cannot
    // wrap. With MaxBytes 100 and 90 bytes stored, a 20-byte chunk is refused.
    if (bytes > sink->maxBytes - sink->data->size()) {
        sink->overflow = true;
        return 0; // makes curl stop with a write error
    }
    sink->data->insert(sink->data->end(), ptr, ptr + bytes);
    return bytes;
}

} // namespace

// Reads five proxy settings by index. UseProxy holds only when setting 0 equals the compared
// literal exactly.
TDownloadOptions DownloadOptionsFromSettings(SettingsStore& store) {
    TDownloadOptions options;
    options.UseProxy = ReadProxySetting(store, 0) == "-1";
    options.ProxyServer = ReadProxySetting(store, 1);
    options.ProxyPort = ReadProxySetting(store, 2);
    options.ProxyUsername = ReadProxySetting(store, 3);
    options.ProxyPassword = ReadProxySetting(store, 4);
    return options;
}

bool DownloadToMemory(const std::string& url, const TDownloadOptions& options,
                      std::vector<uint8_t>& data) {
    data.clear();
    const TCurlApi* api = LoadCurl();
    // A null API means curl could not be loaded; data is already empty at this point.
    if (api == nullptr) return false;
    CURL* curl = api->EasyInit();
    if (curl == nullptr) return false;
    const auto setopt = api->EasySetopt;
    TSink sink{&data, options.MaxBytes};
    // A zero or negative TimeoutMs becomes 1 ms, because curl treats a timeout of 0 as no limit.
    long timeout = std::max(1L, options.TimeoutMs);
    setopt(curl, CURLOPT_URL, url.c_str());
    setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(curl, CURLOPT_MAXREDIRS, 10L);
    setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    // Connecting may take at most 10 s, even when the whole transfer is allowed longer.
    setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 10000L));
    setopt(curl, CURLOPT_NOSIGNAL, 1L);
    setopt(curl, CURLOPT_FAILONERROR, 1L);
    setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    setopt(curl, CURLOPT_USERAGENT, "Keldric Vantorel");
    // Lets curl refuse early when the server announces a larger size; Write still caps bodies
    // whose length is not announced.
    setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.MaxBytes));
    setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (options.UseProxy && !options.ProxyServer.empty()) {
        setopt(curl, CURLOPT_PROXY, options.ProxyServer.c_str());
        // The port is set only when it parses as 1 to 65535; otherwise no port option is given.
        if (auto port = ParseInteger(options.ProxyPort); port && *port > 0 && *port < 65536)
            setopt(curl, CURLOPT_PROXYPORT, long(*port));
        if (!options.ProxyUsername.empty()) {
            setopt(curl, CURLOPT_PROXYUSERNAME, options.ProxyUsername.c_str());
            setopt(curl, CURLOPT_PROXYPASSWORD, options.ProxyPassword.c_str());
        }
    }
    CURLcode result = api->EasyPerform(curl);
    api->EasyCleanup(curl);
    // An overflow also makes curl report a write error, but the flag is checked as well.
    // shrink_to_fit releases the memory of a partial body.
    if (result != CURLE_OK || sink.overflow) {
        data.clear();
        data.shrink_to_fit();
        return false;
    }
    return true;
}

} // namespace vantorel
