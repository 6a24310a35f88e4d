#include "collectors/DriveSpaceCollector.h"

#include <algorithm>

#include "support/Language.h"
#include "support/NumberFormat.h"
#include "support/Text.h"

namespace vantorel {

std::string TDriveSpaceCollector::JoinedPaths() const {
    std::string s;
    for (size_t i = 0; i < paths_.size(); ++i) s += (i ? "|" : "") + paths_[i];
    return s;
}

void TDriveSpaceCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "DirPath", JoinedPaths());
    ini.WriteString(section, "ResultType", resultType_);
    ini.WriteString(section, "BaseValue", baseValue_);
}

void TDriveSpaceCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    std::string text = ini.ReadString(section, "DirPath", "C:\\");
    // Empty pieces between bars stay; an empty piece at the end does not.
    paths_ = Split(text, '|');
    if (!paths_.empty() && paths_.back().empty()) paths_.pop_back();
    resultType_ = ini.ReadString(section, "ResultType", "Free Space");
    baseValue_ = ini.ReadString(section, "BaseValue", "MegaBytes");
}

std::unique_ptr<TSourceBase> TDriveSpaceCollector::Clone() const {
    auto copy = std::make_unique<TDriveSpaceCollector>();
    copy->paths_ = paths_;
    copy->resultType_ = resultType_;
    copy->baseValue_ = baseValue_;
    copy->fs_ = fs_;
    return copy;
}

std::string TDriveSpaceCollector::ResolvePath(const ProcFs& fs, const std::string& path) {
    std::string p = ReplaceAll(path, "\\", "/");
    if (p.empty()) return p;
    if (p[0] != '/') p = "/" + p; // relative paths start at the root folder
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive && !fs.Exists(p)) {
        p = p.substr(3);
        if (p.empty() || p[0] != '/') p = "/" + p;
    }
    return p;
}

std::string TDriveSpaceCollector::GetValue() {
    if (paths_.empty()) return "";
    uint64_t freeBytes = 0, totalBytes = 0;
    for (const auto& path : paths_) {
        std::optional<ProcFs::DiskSpace> space;
        if (!path.empty()) space = fs_.GetDiskSpace(ResolvePath(fs_, path));
        if (!space) return Translate("[Disconnected]", "DISCONNECTED");
        freeBytes += space->FreeToCaller;
        totalBytes += space->Total;
    }
    double r;
    if (resultType_ == "Free Space")
        r = double(freeBytes);
    else if (resultType_ == "Used Space")
        r = double(totalBytes - std::min(freeBytes, totalBytes));
    else
        r = double(totalBytes);

    if (baseValue_ == "KiloBytes")
        r /= 1024.0;
    else if (baseValue_ == "MegaBytes")
        r /= 1048576.0;
    else if (baseValue_ == "GigaBytes")
        r /= 1073741824.0;
    else if (baseValue_ == "TeraBytes")
        r /= 1099511627776.0;
    else if (baseValue_ == "%")
        r = totalBytes ? r / double(totalBytes) * 100.0 : (resultType_ == "Free Space" ? 0 : 100);
    else
        r = 0;
    return FloatToStr(r);
}

std::string TDriveSpaceCollector::GetXmlDescription() {
    std::string ret = resultType_ == "Free Space"   ? "FREE"
                      : resultType_ == "Used Space" ? "USED"
                                                    : "TOTAL";
    return TSourceBase::GetXmlDescription() + "<DRIVESPACE DRIVE=\"" + JoinedPaths() +
           "\" RETURN=\"" + ret + "\" UNIT=\"" +
           (baseValue_ == "%" ? "PERCENT" : UpperCase(baseValue_)) + "\"/>";
}

} // namespace vantorel
