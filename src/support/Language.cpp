/*
 * Keeps the current language file behind a mutex-guarded shared pointer. Readers copy the pointer
 * and then read without the lock, so a load or unload never frees a file still being read.
 */
#include "support/Language.h"

#include <mutex>
#include <sys/stat.h>

#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {

namespace {
std::mutex g_mutex;
std::shared_ptr<const TMemIniFile> g_language;
}  // namespace

std::shared_ptr<const TMemIniFile> LoadedLanguage() {
    std::lock_guard lock(g_mutex);
    return g_language;
}

std::string Translate(const std::string& defaultText, const std::string& key) {
    auto lang = LoadedLanguage();
    if (!lang) return defaultText;
    std::string value = lang->ReadString("Misc", key, "");
    if (value.empty()) return defaultText;
    return ReplaceAll(value, "*|*", "\r\n");
}

bool LoadLanguageFile(const std::string& path) {
    struct stat st;
    // A missing path, or one that is not a regular file, is rejected before reading, and an
    // unreadable file fails at Loaded(); in both cases the previous language stays.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto ini = std::make_shared<TMemIniFile>(path);
    if (!ini->Loaded()) return false;
    std::lock_guard lock(g_mutex);
    g_language = std::move(ini);
    return true;
}

void UnloadLanguage() {
    std::lock_guard lock(g_mutex);
    g_language.reset();
}

}  // namespace vantorel
