/*
 * Turns the published version text into a verdict for the user. CheckForUpdate downloads
 * General\UpdateUrl into memory with the stored download options, the given time limit and a 64
 * KiB cap. It then hands the bytes and the success flag to EvaluateVersionReply, which reads at
 * most 10 bytes and compares the trimmed text with kBuiltInVersion.
 */
#include "client/UpdateCheck.h"

#include "graphics/PictureDownload.h"
#include "support/Language.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

UpdateResult EvaluateVersionReply(const std::vector<uint8_t>& reply, bool fetched) {
    UpdateResult result;
    // Zero-filled so that a short reply or a failed fetch leaves a terminator. For example, 6
    // reply bytes leave buffer[6..9] zero, and the find('\0') cut keeps only those 6.
    char buffer[10] = {};
    if (fetched)
        for (size_t i = 0; i < reply.size() && i < sizeof buffer; ++i) buffer[i] = char(reply[i]);
    std::string text(buffer, sizeof buffer);
    text = Trim(text.substr(0, text.find('\0')));
    result.Version = text;
    // The test is on the raw first byte, not on the trimmed text, so a reply that starts with
    // whitespace counts as an error. When nothing was fetched, buffer[0] stays zero.
    if (buffer[0] != 'v') {
        result.Message = Translate("Could not obtain latest version number.", "VersionError");
        return result;
    }
    // Any difference counts as a new version, including an older published text.
    if (text != kBuiltInVersion) {
        result.Outcome = UpdateResult::NewVersion;
        result.Message = Translate("A new version of Vantorel is available", "NewVersionAvailable") + " (" +
                         text + ").\n" + Translate("Would you like to download it?", "DownloadNewVersion");
    } else {
        result.Outcome = UpdateResult::UpToDate;
        result.Message = Translate("Your version", "YourVersion") + " (" + kBuiltInVersion + ") " +
                         Translate("is up-to-date.", "IsUpToDate");
    }
    return result;
}

UpdateResult CheckForUpdate(SettingsStore& store, int timeLimitMs) {
    TDownloadOptions options = DownloadOptionsFromSettings(store);
    options.TimeoutMs = timeLimitMs;
    // Only the first bytes count; a long page is not an error.
    options.MaxBytes = 64 * 1024;
    std::vector<uint8_t> reply;
    const std::string url = store.ReadString("General", "UpdateUrl", kDefaultUpdateUrl);
    const bool fetched = DownloadToMemory(url, options, reply);
    return EvaluateVersionReply(reply, fetched);
}

std::string DownloadPageUrl(SettingsStore& store) {
    return store.ReadString("General", "DownloadUrl", kDefaultDownloadUrl);
}

}  // namespace vantorel
