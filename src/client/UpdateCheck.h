#pragma once
// "Check for Updates": fetches the published version text and compares it with ours.
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

class SettingsStore;

inline constexpr const char* kBuiltInVersion = "v1.64";
// Where the version text and the download page are, unless General\UpdateUrl and
// General\DownloadUrl name others.
inline constexpr const char* kDefaultUpdateUrl = "https://vantorel.org/version.txt";
inline constexpr const char* kDefaultDownloadUrl = "https://vantorel.org/download";
inline constexpr int kUpdateTimeLimitMs = 10000;

struct UpdateResult {
    enum Kind { Error, NewVersion, UpToDate };
    Kind Outcome = Error;
    std::string Version;  // the published text
    std::string Message;  // what the user is told (translated)
};

// The verdict on a reply: its first 10 bytes up to the first zero byte, trimmed; anything not
// beginning with "v" (nothing fetched included) is an error, any other text than ours is new.
UpdateResult EvaluateVersionReply(const std::vector<uint8_t>& reply, bool fetched);
// Fetches General\UpdateUrl (with the proxy settings and the time limit) and evaluates it.
UpdateResult CheckForUpdate(SettingsStore& store, int timeLimitMs = kUpdateTimeLimitMs);
std::string DownloadPageUrl(SettingsStore& store);

}  // namespace vantorel
