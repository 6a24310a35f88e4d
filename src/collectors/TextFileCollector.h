#pragma once
// Shows a range of lines of a text file, counted from its start or from its end (for log files
// that grow while they are shown); the file is read again only when it changed.
#include <cstdint>
#include <functional>
#include <string>

#include "model/SourceBase.h"

namespace vantorel {

class TTextFileCollector : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TTextFileCollector"; }

    const std::string& FilePath() const { return filePath_; }
    bool ReadFromStart() const { return readFromStart_; }
    bool ForceUpdate() const { return forceUpdate_; }
    int OffsetLine() const { return offsetLine_; }
    int NrOfLines() const { return nrOfLines_; }
    // Changing what is read makes the next GetValue read the file again.
    void SetFilePath(const std::string& path);
    void SetReadFromStart(bool on);
    void SetForceUpdate(bool on) { forceUpdate_ = on; }
    void SetOffsetLine(int line);
    void SetNrOfLines(int count);

    // The largest selection kept, in bytes; a larger one keeps the part nearest the line it
    // is counted from.
    static constexpr size_t kMaxSelectionBytes = 4u << 20;
    // How far back from the end a file is searched for the line a selection ends with. A line
    // that ends further back reads as empty, so a huge file without line feeds costs a bounded
    // read on every change instead of a scan of the whole file.
    static constexpr int64_t kMaxScanBytes = int64_t(64) << 20;

    // Lines counted from the end (line 1 is the text after the last line feed): the `count`
    // lines ending at line `first`, in file order, read through `readAt` from a file of `size`
    // bytes. Reads at most kMaxScanBytes + kMaxSelectionBytes (plus one chunk).
    using ReadAt = std::function<bool(int64_t offset, char* buf, size_t len)>;
    static bool SelectFromEnd(const ReadAt& readAt, int64_t size, int first, int count,
                              std::string& out);

private:
    void Refresh();
    void Fail(const std::string& value);
    void ForgetStamp();

    std::string filePath_;
    bool readFromStart_ = true;
    bool forceUpdate_ = false;
    int offsetLine_ = 1;
    int nrOfLines_ = 10;
    std::string cached_ = "Not Loaded...";
    int64_t lastWriteTime_ = -1; // in the two-second steps of DOS file times
    int64_t lastSize_ = -1;
};

} // namespace vantorel
