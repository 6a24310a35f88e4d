/*
 * Gives one memory figure per call. Each call reads a fresh memory status through ProcFs, takes
 * free, used or total for the configured kind, scales it to the configured unit and formats it as
 * a float. The three settings are plain ini strings; missing keys fall back to free physical
 * memory in megabytes. Clone copies the settings and the ProcFs, so the copy reads the same tree.
 */
#include "collectors/MemoryCollector.h"

#include "support/Language.h"
#include "support/NumberFormat.h"
#include "support/Text.h"

namespace vantorel {

void TMemoryCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    // Type is written next to the settings, but LoadFromIni does not read it back.
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "BaseValue", baseValue_);
    ini.WriteString(section, "ResultType", resultType_);
    ini.WriteString(section, "MemoryType", memoryType_);
}

void TMemoryCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    baseValue_ = ini.ReadString(section, "BaseValue", "MegaBytes");
    resultType_ = ini.ReadString(section, "ResultType", "Free Mem");
    memoryType_ = ini.ReadString(section, "MemoryType", "Physical");
}

std::unique_ptr<TSourceBase> TMemoryCollector::Clone() const {
    auto copy = std::make_unique<TMemoryCollector>();
    copy->memoryType_ = memoryType_;
    copy->resultType_ = resultType_;
    copy->baseValue_ = baseValue_;
    copy->fs_ = fs_;
    return copy;
}

std::string TMemoryCollector::GetValue() {
    const bool physical = memoryType_ == "Physical", virt = memoryType_ == "Virtual",
               pageFile = memoryType_ == "PageFile", actual = memoryType_ == "PageFile (Actual)";
    // An unknown kind gives "MemError" before any file is read.
    if (!physical && !virt && !pageFile && !actual) return "MemError";
    auto status = fs_.ReadMemoryStatus(virt);
    if (!status) return Translate("[Error]", "ERROR");

    float f = 0, t = 0, u = 0;
    if (physical) {
        f = float(status->AvailPhys), t = float(status->TotalPhys);
    } else if (virt) {
        f = float(status->AvailVirtual), t = float(status->TotalVirtual);
    } else if (pageFile) {
        f = float(status->AvailPageFile), t = float(status->TotalPageFile);
    }
    // For "PageFile (Actual)" the total is the sum of the swap sizes, and used is the commit
    // figure (total less available). For example, commit figures of 8 GiB total and 5 GiB
    // available give used 3 GiB; swaps of 3 GiB and 1 GiB give total 4 GiB, so free is 1 GiB.
    if (actual) {
        // The page files themselves are the swap areas; without any, the commit limit.
        uint64_t sizes = 0;
        auto swaps = fs_.ReadSwaps();
        if (swaps)
            for (const auto& s : *swaps) sizes += s.Size;
        t = swaps && !swaps->empty() ? float(sizes) : float(status->TotalPageFile);
        u = float(status->TotalPageFile) - float(status->AvailPageFile);
        f = t - u;
    } else {
        // For the other three kinds, used is total less free.
        u = t - f;
    }

    // An unknown result type also gives "MemError".
    float r;
    if (resultType_ == "Free Mem")
        r = f;
    else if (resultType_ == "Used Mem")
        r = u;
    else if (resultType_ == "Total Mem")
        r = t;
    else
        return "MemError";

    // An unknown unit leaves the value in bytes. "%" divides by the total of the same kind, so 2
    // GiB free of 8 GiB gives 25; a zero total gives 0 rather than a division by zero.
    if (baseValue_ == "KiloBytes")
        r = r / 1024.0f;
    else if (baseValue_ == "MegaBytes")
        r = r / 1048576.0f;
    else if (baseValue_ == "GigaBytes")
        r = r / 1073741824.0f;
    else if (baseValue_ == "%")
        r = t != 0 ? r / t * 100.0f : 0.0f;
    return FloatToStr(r);
}

std::string TMemoryCollector::GetXmlDescription() {
    // An unknown result type leaves RETURN empty. The "%" unit is written as PERCENT; other units
    // are upper-cased, for example MEGABYTES.
    std::string ret = resultType_ == "Free Mem"    ? "FREE"
                      : resultType_ == "Used Mem"  ? "USED"
                      : resultType_ == "Total Mem" ? "TOTAL"
                                                   : "";
    return TSourceBase::GetXmlDescription() + "<MEMORY TYPE=\"" + UpperCase(memoryType_) +
           "\" RETURN=\"" + ret + "\" UNIT=\"" +
           (baseValue_ == "%" ? "PERCENT" : UpperCase(baseValue_)) + "\" />";
}

} // namespace vantorel
