#pragma once
// Shows what a console command line prints. The command is split into arguments and started
// directly, never through a shell; it runs on the source's worker every UpdateInterval minutes.
#include <string>

#include "collectors/BackgroundCollector.h"

namespace vantorel {

class TConsoleCollector : public TBackgroundCollector {
public:
    static constexpr int kTimeLimitMs = 30000;
    static constexpr size_t kMaxOutputBytes = 8192;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Command Output: %v"; }
    // LatestValue without its trailing blanks and control characters.
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TConsoleCollector"; }

    std::string BackgroundWork() const override { return "command: " + Command; }
    std::string BackgroundProblem() const override;

    std::string Command = "NetStat -e";
    int UpdateInterval = 2; // minutes
    // How long a run may take before its program is stopped; taken when the executer starts.
    int TimeLimitMs = kTimeLimitMs;
};

} // namespace vantorel
