#pragma once
// Battery charge, status, power line and remaining time, written through a format:
// %p percent, %st battery status, %ac power line, remaining time (%rth %rtm %rts totals,
// %rch %rcm %rcs components, %rh %rm %rs cascade) and full-charge time (%tth ... %th %tm %ts).
#include <string>

#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

class TLaptopBatteryCollector : public TSourceBase {
public:
    static constexpr const char* kDefaultFormat = "%p (%rhh %rmm %rss)";

    TLaptopBatteryCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Laptop Battery: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TLaptopBatteryCollector"; }
    // The legacy battery-status meter forces "%st" through this.
    void SetFormatText(const std::string& text) override { format_ = text; }

    const std::string& Format() const { return format_; }
    static std::string FormatStatus(const std::string& format, const ProcFs::PowerStatus& status);

    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }

private:
    std::string format_ = kDefaultFormat;
    ProcFs fs_;
};

} // namespace vantorel
