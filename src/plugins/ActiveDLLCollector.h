#pragma once
// A source whose value comes from a plug-in's exported function, run in the plug-in's helper
// process. Failures are the texts "Could not load DLL" and "Error running function".
#include <string>
#include <vector>

#include "model/SourceBase.h"
#include "plugins/PluginLink.h"

namespace vantorel {

class TActiveDLLCollector : public TSourceBase {
public:
    static constexpr const char* kNotLoaded = "Could not load DLL";
    static constexpr const char* kCallFailed = "Error running function";

    TActiveDLLCollector() = default;
    ~TActiveDLLCollector() override;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Plugin: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TActiveDLLCollector"; }
    void SetWindow(void* window) override { Window = window; }

    // Loads the plug-in file (after shutting down one loaded before).
    void WriteDLLName(const std::string& name);
    // The names getparam declares for DLLFunction (empty when it is missing or fails).
    std::vector<std::string> ParameterNames();

    std::string DLLName;
    std::string DLLFunction;
    std::vector<std::string> Params;
    void* Window = nullptr;
    int InstanceId = 0;
    bool NewCallingForm = false;
    PluginLink Module;

    // getparam's list: one entry per "|"; a name is the text before its first "=", trimmed.
    static std::vector<std::string> ParseParamList(const std::string& list);
    // %NAME% replaced by the environment variable NAME; unknown names stay as written.
    static std::string ExpandEnvironment(const std::string& text);
};

} // namespace vantorel
