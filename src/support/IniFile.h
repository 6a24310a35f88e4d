#pragma once
// Config, language and template files: the INI reading rules every part of the program relies
// on. The whole file is read into memory; sections and keys match without regard to ASCII
// case; a repeated section header keeps only the lines under its last occurrence; a repeated
// key takes its last value; values are literal.
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace vantorel {

// A value that was present but could not be read as the kind asked for; the default was used.
struct IniProblem {
    std::string Section;
    std::string Key;
    std::string Value;
    std::string Expected;  // "integer", "boolean", "number"; "line" for a line that was too
                           // long (Key holds its start, Value its length)
};

// The operations sources, outputs and inputs use; implemented by TMemIniFile and by any
// INI-like store.
class TCustomIniFile {
public:
    virtual ~TCustomIniFile() = default;

    // The default when the key is missing.
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    virtual bool SectionExists(const std::string& section) const = 0;
    virtual bool ValueExists(const std::string& section, const std::string& key) const = 0;
    virtual std::vector<std::string> ReadSections() const = 0;
    virtual std::vector<std::string> ReadSection(const std::string& section) const = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& key) = 0;

    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // Uses the process-wide decimal separator, which is "." while meters are built.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);

    // Values that were present but unreadable, in the order they were met, each once.
    const std::vector<IniProblem>& Problems() const { return problems_; }

protected:
    void ReportProblem(const std::string& section, const std::string& key,
                       const std::string& value, const char* expected) const;

private:
    mutable std::vector<IniProblem> problems_;
};

class TMemIniFile : public TCustomIniFile {
public:
    TMemIniFile() = default;
    // Reads the whole file; a missing or unreadable file gives an empty config.
    explicit TMemIniFile(const std::string& fileName);
    static TMemIniFile FromText(std::string_view text);

    const std::string& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }  // the file existed and was read
    // Why the file could not be read, empty when it was read or does not exist.
    const std::string& LoadError() const { return loadError_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    bool SectionExists(const std::string& section) const override;
    bool ValueExists(const std::string& section, const std::string& key) const override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSection(const std::string& section) const override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;

    void SetText(std::string_view text);
    std::string GetText() const;
    // Writes the content back to FileName (atomically). False when it cannot be written.
    bool UpdateFile() const;

private:
    struct Line {
        std::string Key;  // empty and HasEquals false for lines without "="
        std::string Value;
        bool HasEquals = false;
    };
    struct Section {
        std::string Name;
        std::vector<Line> Lines;
    };
    const Section* Find(const std::string& section) const;
    Section& FindOrAdd(const std::string& section);
    const Line* FindKey(const Section& s, const std::string& key) const;

    std::string fileName_;
    bool loaded_ = false;
    std::string loadError_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> index_;  // lower-cased name -> sections_ slot
};

// Reads a whole regular file of at most kMaxFileBytes; false when it cannot be read. FIFOs and
// devices are refused without blocking.
bool ReadFileBytes(const std::string& path, std::string& out);

enum class FileReadResult { Ok, Missing, Refused };
// Reads a whole regular file of at most maxBytes. Refused covers every other failure (not a
// regular file, too large, no permission, a read error, no memory); `why` then says which.
// `info`, when given, receives the status of the file that was read.
FileReadResult ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes,
                               std::string* why = nullptr, struct stat* info = nullptr);
constexpr size_t kMaxFileBytes = size_t(64) << 20;
// Longer config lines are ignored and reported: nothing a config holds needs more.
constexpr size_t kMaxIniLineBytes = size_t(1) << 20;
// Writes a file through a temporary file and a rename, so readers never see half of it.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace vantorel
