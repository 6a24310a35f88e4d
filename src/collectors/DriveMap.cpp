/*
 * Keeps the table from drive letters to folders and uses it to turn config paths into absolute
 * folders. The table starts with "C" as the root, and FromSettings applies the [Drives] values
 * over it. Resolve maps a lettered path through the table and roots a letterless one at "/".
 */
#include "collectors/DriveMap.h"

#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

namespace {

constexpr const char* kDrivesKey = "Drives";

// Returns 0 for anything that is not an ASCII letter; Set ignores such letters, so 0 never becomes
// a key.
char UpperLetter(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    return (c >= 'A' && c <= 'Z') ? c : 0;
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

DriveMap::DriveMap() : folders_{{'C', std::string(1, '/')}} {}

DriveMap DriveMap::FromSettings(SettingsStore& store) {
    DriveMap map;
    for (const auto& name : store.ValueNames(kDrivesKey)) {
        std::string n = Trim(name);
        if (n.size() == 2 && n[1] == ':') n.pop_back();
        if (n.size() != 1 || !UpperLetter(n[0])) continue;
        // Backslashes become slashes before the check, so "\mnt\data" is taken as "/mnt/data". A
        // folder that still does not start with "/" is skipped.
        std::string folder = Trim(ReplaceAll(store.ReadString(kDrivesKey, name, ""), "\\", "/"));
        if (folder.empty())
            map.Remove(n[0]);
        else if (folder[0] == '/')
            map.Set(n[0], folder);
    }
    return map;
}

DriveMap DriveMap::FromUserSettings() {
    return FromSettings(SettingsStore::User());
}

void DriveMap::Set(char letter, std::string folder) {
    if (char l = UpperLetter(letter)) folders_[l] = WithoutTrailingSlash(std::move(folder));
}

void DriveMap::Remove(char letter) {
    folders_.erase(UpperLetter(letter));
}

std::optional<std::string> DriveMap::FolderOf(char letter) const {
    auto it = folders_.find(UpperLetter(letter));
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

std::string DriveMap::LettersOf(std::string_view folder) const {
    std::string letters;
    for (const auto& [l, f] : folders_)
        if (f == folder) letters += std::string(letters.empty() ? "" : " ") + l + ":";
    return letters;
}

char DriveMap::DriveLetterOf(std::string_view name) {
    if (name.size() == 3 && (name[2] == '\\' || name[2] == '/')) name.remove_suffix(1);
    if (name.size() != 2 || name[1] != ':') return 0;
    return UpperLetter(name[0]);
}

std::optional<std::string> DriveMap::Resolve(std::string_view path) const {
    // Network shares ("\\server\share") are not reached here.
    if (path.empty() || path.substr(0, 2) == "\\\\") return std::nullopt;
    std::string p = ReplaceAll(std::string(path), "\\", "/");
    if (path.size() >= 2 && path[1] == ':' && UpperLetter(path[0])) {
        auto folder = FolderOf(path[0]);
        if (!folder) return std::nullopt;
        std::string rest = p.substr(2);
        while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        if (rest.empty()) return *folder;
        return (*folder == "/" ? "" : *folder) + "/" + rest;
    }
    if (p[0] != '/') p = "/" + p; // relative paths start at the root folder
    return p;
}

} // namespace vantorel
