/*
 * Reports free, used or total space over one or more drive paths, as a number in a chosen unit or
 * as a percentage. The paths come from DirPath split at "|". The drive map turns each one into a
 * folder, which is measured through fs_, and Figure adds up all the measurements. One path that
 * fails makes the whole value "[Disconnected]".
 */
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
    // "C:\|D:\|" gives two paths, while "C:\||D:\" keeps an empty middle path, which Resolve
    // rejects, so the value reads as disconnected.
    if (!paths_.empty() && paths_.back().empty()) paths_.pop_back();
    resultType_ = ini.ReadString(section, "ResultType", "Free Space");
    baseValue_ = ini.ReadString(section, "BaseValue", "MegaBytes");
    // A drive map marked fixed keeps its letters across reloads instead of being read again from
    // the user settings.
    if (!fixedDrives_) drives_ = DriveMap::FromUserSettings();
}

std::unique_ptr<TSourceBase> TDriveSpaceCollector::Clone() const {
    auto copy = std::make_unique<TDriveSpaceCollector>();
    copy->paths_ = paths_;
    copy->resultType_ = resultType_;
    copy->baseValue_ = baseValue_;
    copy->fs_ = fs_;
    copy->drives_ = drives_;
    copy->fixedDrives_ = fixedDrives_;
    return copy;
}

std::string TDriveSpaceCollector::GetValue() {
    if (paths_.empty()) return "";
    std::vector<ProcFs::DiskSpace> spaces;
    for (const auto& path : paths_) {
        std::optional<ProcFs::DiskSpace> space;
        if (auto folder = drives_.Resolve(path)) space = fs_.GetDiskSpace(*folder);
        // There is no partial sum: a single unresolved or unmeasured path replaces the whole
        // figure.
        if (!space) return Translate("[Disconnected]", "DISCONNECTED");
        spaces.push_back(*space);
    }
    return FloatToStr(Figure(spaces, resultType_, baseValue_));
}

double TDriveSpaceCollector::Figure(const std::vector<ProcFs::DiskSpace>& spaces,
                                    const std::string& resultType, const std::string& baseValue) {
    // As df counts: the blocks reserved for root are neither used nor available.
    uint64_t availBytes = 0, usedBytes = 0, totalBytes = 0;
    for (const auto& space : spaces) {
        availBytes += space.FreeToCaller;
        // Free above Total counts as nothing used rather than wrapping the unsigned subtraction.
        usedBytes += space.Total - std::min(space.Free, space.Total);
        totalBytes += space.Total;
    }
    double r;
    if (resultType == "Free Space")
        r = double(availBytes);
    else if (resultType == "Used Space")
        r = double(usedBytes);
    else
        r = double(totalBytes);
    // Percentages are of used plus available space. With Total 100, Free 10 and FreeToCaller 5,
    // used is 90 and usable is 95, so free space is about 5.26 %.
    const double usable = double(usedBytes) + double(availBytes);

    if (baseValue == "KiloBytes") return r / 1024.0;
    if (baseValue == "MegaBytes") return r / 1048576.0;
    if (baseValue == "GigaBytes") return r / 1073741824.0;
    if (baseValue == "TeraBytes") return r / 1099511627776.0;
    // An unknown unit gives 0. An unknown result type has already been taken as total space, which
    // is always 100 %.
    if (baseValue != "%") return 0;
    if (resultType == "Free Space") return usable > 0 ? r / usable * 100.0 : 0;
    // With no usable space, free shows 0 % and used shows 100 %.
    if (resultType == "Used Space") return usable > 0 ? r / usable * 100.0 : 100;
    return 100;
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
