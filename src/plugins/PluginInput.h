/*
 * Settings and the DLL name go through the INI section, and each plug-in call goes through Module
 * with the id that startup gave; the destructor shuts that instance down.
 */
#pragma once
// An input handled by a plug-in's action export, in the plug-in's helper process.
#include <string>
#include <string_view>

#include "inputs/InputBase.h"
#include "plugins/PluginLink.h"

namespace vantorel {

class TPluginInput : public TInputBase {
public:
    TPluginInput() = default;
    ~TPluginInput() override;

    const char* ClassName() const override { return "TPluginInput"; }
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TInputBase> Clone() const override;
    std::string_view ActionsProvided() override;
    int PerformAction(int eventId, int x, int y, const std::string& text) override;
    std::string GetDisplayName() const override;

    void WriteDLLName(const std::string& name);

    std::string DLLName;
    PluginLink Module;
    // Set by the plug-in's startup; stays 0 when startup is missing or fails.
    int InstanceId = 0;

private:
    // Backs the view ActionsProvided returns.
    std::string actions_;
};

} // namespace vantorel
