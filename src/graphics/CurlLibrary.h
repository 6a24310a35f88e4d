#pragma once
// libcurl and the TLS and authentication libraries behind it cost several megabytes of every
// client's memory, and most configs never fetch anything: the library is loaded at its first
// use. Callers include <curl/curl.h> for its types and constants only.
#include <curl/curl.h>

namespace vantorel {

struct TCurlApi {
    decltype(&curl_easy_init) EasyInit = nullptr;
    CURLcode (*EasySetopt)(CURL*, CURLoption, ...) = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
};

// The loaded and initialised library, or null (said once on stderr) when it cannot be had.
const TCurlApi* LoadCurl();

} // namespace vantorel
