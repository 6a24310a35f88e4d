#pragma once
// Per-user settings of every instance: keys ("General", "Instance Default", "General\0") that
// hold named text and integer values, names matched without regard to case. One file,
// $XDG_CONFIG_HOME/vantorel/settings.ini (or $VANTOREL_SETTINGS). Every write re-reads the
// file under a lock and replaces it atomically, so several instances can share it. A rewrite
// changes only the lines of the values it writes: comments and lines it does not know stay.
// A file that cannot be read is never replaced; a damaged one is kept aside under a name of
// its own once its replacement has been written in full.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "support/IniFile.h"

namespace vantorel {

class SettingsStore {
public:
    explicit SettingsStore(std::string path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The store of this user (path from the environment, resolved once).
    static SettingsStore& User();
    static std::string DefaultPath();

    const std::string& Path() const { return path_; }

    // A value stored as an integer read as text gives the default, as a value of the wrong
    // kind does; a text that holds a decimal number reads as that integer.
    std::string ReadString(const std::string& key, const std::string& name,
                           const std::string& def);
    int ReadInteger(const std::string& key, const std::string& name, int def);
    bool ReadBool(const std::string& key, const std::string& name, bool def);
    bool ValueExists(const std::string& key, const std::string& name);
    bool KeyExists(const std::string& key);
    std::vector<std::string> ValueNames(const std::string& key);

    // False when the file could not be written (the value is then not stored).
    bool WriteString(const std::string& key, const std::string& name, const std::string& value);
    bool WriteInteger(const std::string& key, const std::string& name, int value);
    bool WriteBool(const std::string& key, const std::string& name, bool value);
    // Several values of one key in one locked rewrite of the file, in the order given.
    struct Value {
        std::string Name;
        std::variant<std::string, int> Data;
    };
    bool WriteValues(const std::string& key, const std::vector<Value>& values);
    bool DeleteValue(const std::string& key, const std::string& name);
    bool DeleteKey(const std::string& key);

    // Where a damaged file was moved, empty when none was.
    const std::string& SetAsidePath() const { return setAside_; }

private:
    // The file as lines, each with its own line end, so a rewrite keeps what it does not touch.
    struct Document {
        struct Line {
            std::string Text;
            std::string End;
        };
        bool Bom = false;
        std::vector<Line> Lines;
        static Document Parse(std::string_view bytes);
        std::string Bytes() const;
        void Write(const std::string& key, const std::string& name, const std::string& value);
        void Delete(const std::string& key, const std::string& name);
        void Erase(const std::string& key);
    };
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -2;  // -2: never looked, -1: no file or no status
        int64_t mtimeNs = 0;
        int error = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp Look() const;
    void Refresh();  // re-reads the file when it changed on disk
    bool Modify(const std::function<void(Document&)>& change);
    bool Replace(const std::string& bytes);
    std::optional<std::string> Raw(const std::string& key, const std::string& name);

    std::string path_;
    std::mutex mutex_;
    Document document_;
    TMemIniFile data_;  // the reading of document_
    Stamp stamp_;
    bool damaged_ = false;
    std::string unreadable_;  // why the file could not be read; empty when it could
    std::string setAside_;
    int lockFd_ = -1;
};

}  // namespace vantorel
