#include "graphics/PictureDownload.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "support/ProxySettings.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

namespace {

struct TSink {
    std::vector<uint8_t>* data;
    size_t maxBytes;
    bool overflow = false;
};

size_t Write(char* ptr, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    size_t bytes = size * count;
    if (bytes > sink->maxBytes - sink->data->size()) {
        sink->overflow = true;
        return 0; // makes curl stop with a write error
    }
    sink->data->insert(sink->data->end(), ptr, ptr + bytes);
    return bytes;
}

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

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
    InitCurl();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    TSink sink{&data, options.MaxBytes};
    long timeout = std::max(1L, options.TimeoutMs);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 10000L));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Keldric Vantorel");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.MaxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (options.UseProxy && !options.ProxyServer.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, options.ProxyServer.c_str());
        if (auto port = ParseInteger(options.ProxyPort); port && *port > 0 && *port < 65536)
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(*port));
        if (!options.ProxyUsername.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, options.ProxyUsername.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, options.ProxyPassword.c_str());
        }
    }
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || sink.overflow) {
        data.clear();
        data.shrink_to_fit();
        return false;
    }
    return true;
}

} // namespace vantorel
