#pragma once
// Free, used or total memory of one kind ("Physical", "Virtual", "PageFile",
// "PageFile (Actual)") in a unit. Computed in 32-bit floats, so the value carries their
// rounding. README "Memory figures" says which Linux figures stand for each kind.
#include <string>

#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

class TMemoryCollector : public TSourceBase {
public:
    TMemoryCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Free Memory: %v mb"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TMemoryCollector"; }

    // Where /proc is read (tests point it at a fake tree).
    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }

private:
    std::string memoryType_ = "Physical";
    std::string resultType_ = "Free Mem";
    std::string baseValue_ = "MegaBytes";
    ProcFs fs_;
};

} // namespace vantorel
