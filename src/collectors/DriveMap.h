#pragma once
// Which folder a drive letter of a config names. "C:" is the root file system; any other
// letter names nothing until the [Drives] section of the settings store maps it to a mount
// point ("D=/mnt/data"). A letter that names nothing reads as disconnected, so two drives in
// one meter never count the same file system twice by accident.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class SettingsStore;

class DriveMap {
public:
    // "C:" -> "/" and nothing else.
    DriveMap();
    // The default, then every value of [Drives] whose name is a letter ("D" or "D:") and whose
    // text is an absolute folder; an empty text removes a letter (even "C").
    static DriveMap FromSettings(SettingsStore& store);
    // FromSettings of the user's store.
    static DriveMap FromUserSettings();

    void Set(char letter, std::string folder);
    void Remove(char letter);
    // The folder of a letter, nullopt when it names nothing.
    std::optional<std::string> FolderOf(char letter) const;
    // The letters that name `folder` exactly, in order ("C:" for "/").
    std::string LettersOf(std::string_view folder) const;

    // A config path as a folder: "D:\logs" -> "<D's folder>/logs", "\data" or "data" ->
    // "/data", "/x" stays. nullopt when the path is empty or its letter names nothing.
    std::optional<std::string> Resolve(std::string_view path) const;

    // "X:" (with an optional trailing slash or backslash) -> 'X', else 0.
    static char DriveLetterOf(std::string_view name);

private:
    std::map<char, std::string> folders_; // upper-case letter -> folder without trailing "/"
};

} // namespace vantorel
