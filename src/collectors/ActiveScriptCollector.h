#pragma once
// Shows the result of a function in a script file of the Scripts folder, run on the source's
// worker every Interval minutes (or seconds).
#include <string>
#include <vector>

#include "collectors/BackgroundCollector.h"

namespace vantorel {

class TActiveScriptCollector : public TBackgroundCollector {
public:
    static constexpr int kTimeLimitMs = 60000;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "ActiveScript: %v"; }
    std::string GetValue() override { return LatestValue(); }
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TActiveScriptCollector"; }

    std::string BackgroundWork() const override;
    std::string BackgroundProblem() const override;

    // Setting the function clears the parameters.
    void SetScriptFunction(const std::string& name);
    const std::string& ScriptFunction() const { return scriptFunction_; }

    // The script file: the install folder's Scripts folder + ScriptName.
    std::string ScriptPath() const;
    // The parameter names the function declares in the script file, in order; "Parsing
    // Error..." for each when the declaration cannot be read. Empty, with *count -1, when the
    // file cannot be read.
    std::vector<std::string> DeclaredParameters(int* count) const;

    std::string ScriptName;
    int Interval = 5;
    bool IntervalSeconds = false;
    bool ExpandEnvVars = true;
    std::vector<std::string> Params;
    // How long one run may take; taken when the executer starts.
    int TimeLimitMs = kTimeLimitMs;

private:
    std::string scriptFunction_;
};

// %NAME% replaced by the environment variable's value; names that are not set stay as written.
std::string ExpandEnvironmentText(const std::string& text);

} // namespace vantorel
