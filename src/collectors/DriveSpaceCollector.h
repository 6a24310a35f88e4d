#pragma once
// Free, used or total space over one or more drives or folders (separated by "|"). Drive
// letters name folders through a DriveMap ("C:" the root file system, others from the
// settings). The figures are those of df: used = total - free, and percentages are of
// used + available to the user, so the file system's reserved blocks count as neither.
#include <optional>
#include <string>
#include <vector>

#include "collectors/DriveMap.h"
#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

class TDriveSpaceCollector : public TSourceBase {
public:
    TDriveSpaceCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Free: %v mb"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TDriveSpaceCollector"; }

    // The value of `resultType` in `baseValue` over the file systems, as a number.
    static double Figure(const std::vector<ProcFs::DiskSpace>& spaces,
                         const std::string& resultType, const std::string& baseValue);

    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }
    // The drive letters in force; loading reads them from the settings unless a test set them.
    void SetDriveMap(const DriveMap& drives) { drives_ = drives, fixedDrives_ = true; }
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    std::string JoinedPaths() const;

    std::vector<std::string> paths_{"C:\\"};
    std::string resultType_ = "Free Space";
    std::string baseValue_ = "MegaBytes";
    ProcFs fs_;
    DriveMap drives_;
    bool fixedDrives_ = false;
};

} // namespace vantorel
