#pragma once
// Time since the system started, written through a format: totals (%td %th %tm %ts),
// components (%cd %ch %cm %cs), a cascade (%d %h %m %s) and the same cascade padded to two
// digits (%pd %ph %pm %ps). The uptime restarts from 0 every 2^32 ms (about 49.7 days).
#include <cstdint>
#include <string>

#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

class TUptimeCollector : public TSourceBase {
public:
    static constexpr const char* kDefaultFormat = "%dd %hh %mm %ss";

    TUptimeCollector() = default;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Uptime: %v"; }
    void ApplyDefaultText(TTextOutputContract& textOutput) override;
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TUptimeCollector"; }
    void SetFormatText(const std::string& text) override { format_ = text; }

    const std::string& Format() const { return format_; }
    // The uptime in milliseconds, reduced modulo 2^32; 0 when it cannot be read.
    uint32_t UptimeMs() const;
    // `format` with every code replaced for an uptime of `ms`.
    static std::string FormatUptime(const std::string& format, uint32_t ms);

    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }

private:
    std::string format_; // empty until loaded
    ProcFs fs_;
    // No code shows less than a second: the text is written once a second.
    std::string shownFormat_, shown_;
    uint32_t shownSecond_ = 0;
    bool haveShown_ = false;
};

} // namespace vantorel
