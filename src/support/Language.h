#pragma once
// The loaded language file and message lookup. Safe to call from any thread: a new file
// replaces the old one atomically and the old one lives until its last reader is done.
#include <memory>
#include <string>

namespace vantorel {

class TMemIniFile;

// The text of `key` in section "Misc" of the loaded language file, with "*|*" turned into
// line breaks; `defaultText` when no file is loaded or the value is missing or empty.
std::string Translate(const std::string& defaultText, const std::string& key);

// Loads `path` as the language file. A file that does not exist changes nothing and gives
// false; the language loaded before stays in force.
bool LoadLanguageFile(const std::string& path);
void UnloadLanguage();
// The loaded file, or nullptr; for window texts (section per window).
std::shared_ptr<const TMemIniFile> LoadedLanguage();

}  // namespace vantorel
