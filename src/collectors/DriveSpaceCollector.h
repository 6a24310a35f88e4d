#pragma once
// Free, used or total space over one or more drives or folders (separated by "|"). A drive
// path such as "C:\" names the root file system unless a folder of that name exists.
#include <string>
#include <vector>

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

    // The folder below the root that a config path names ("C:\Data" -> "/Data" when there
    // is no folder "C:/Data").
    static std::string ResolvePath(const ProcFs& fs, const std::string& path);

    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    std::string JoinedPaths() const;

    std::vector<std::string> paths_{"C:\\"};
    std::string resultType_ = "Free Space";
    std::string baseValue_ = "MegaBytes";
    ProcFs fs_;
};

} // namespace vantorel
