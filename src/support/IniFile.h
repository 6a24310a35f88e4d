#pragma once
// Config, language and template files: the INI reading rules every part of the program relies
// on. The whole file is read into memory; sections and keys match without regard to ASCII
// case; a repeated section header keeps only the lines under its last occurrence; a repeated
// key takes its last value; values are literal.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

// A value that was present but could not be read as the kind asked for; the default was used.
struct IniProblem {
    std::string Section;
    std::string Key;
    std::string Value;
    std::string Expected;  // "integer", "boolean", "number"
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
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> index_;  // lower-cased name -> sections_ slot
};

// Reads a whole file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& out);
// Writes a file through a temporary file and a rename, so readers never see half of it.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace vantorel
