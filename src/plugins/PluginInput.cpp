/*
 * Connects a plug-in input to its PluginLink. The DLL name loads the file and starts an instance,
 * settings come from the config section, and each action is forwarded with the ids of the meter's
 * plug-in source and output and the output's rectangle. When the module is not loaded, the calls
 * give an empty action list or 0.
 */
#include "plugins/PluginInput.h"

#include "model/VanObject.h"
#include "outputs/OutputBase.h"
#include "plugins/ActiveDLLCollector.h"
#include "plugins/PluginOutput.h"
#include "support/Language.h"

namespace vantorel {

TPluginInput::~TPluginInput() {
    Module.Unload(InstanceId);
}

// A loaded file is shut down first, so no earlier instance is left running. An empty name still
// goes through Load, which finds no file and leaves the module unloaded with a problem.
void TPluginInput::WriteDLLName(const std::string& name) {
    if (Module.Loaded()) Module.Unload(InstanceId);
    DLLName = name;
    Module.Load(DLLName, Window, PluginKind::Input, InstanceId, nullptr);
}

void TPluginInput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "DLLName", DLLName);
    TInputBase::SaveToIni(ini, section);
}

void TPluginInput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // The plug-in is loaded before its own settings and before the base reads the section.
    WriteDLLName(ini.ReadString(section, "DLLName", ""));
    if (Module.Loaded())
        Module.LoadSettings("input_load_settings", InstanceId, ConfigFilePath(ini), section);
    TInputBase::LoadFromIni(ini, section);
}

// The copy loads the same file itself, sharing the pooled helper, and gets its own InstanceId from
// startup.
std::unique_ptr<TInputBase> TPluginInput::Clone() const {
    auto copy = std::make_unique<TPluginInput>();
    copy->Window = Window;
    copy->Meter = Meter;
    CopyBaseTo(*copy);
    copy->WriteDLLName(DLLName);
    return copy;
}

std::string_view TPluginInput::ActionsProvided() {
    // Cleared first so a failed call gives an empty list; the returned view points into actions_
    // and lasts until the next call.
    actions_.clear();
    if (Module.Loaded())
        if (auto text = Module.ActionsProvided()) actions_ = std::move(*text);
    return actions_;
}

int TPluginInput::PerformAction(int eventId, int x, int y, const std::string& text) {
    int collectorId = 0, outputId = 0;
    TOutputBase::IntRect rect{0, 0, 0, 0};
    // Ids stay 0 and the rectangle stays zero when the meter has no plug-in source or output.
    if (Meter) {
        if (auto* source = dynamic_cast<TActiveDLLCollector*>(Meter->Source.get()))
            collectorId = source->InstanceId;
        if (auto* output = dynamic_cast<TPluginOutput*>(Meter->Output.get()))
            outputId = output->InstanceId;
        if (auto* output = dynamic_cast<TOutputBase*>(Meter->Output.get()))
            rect = output->RoundedRect();
    }
    if (!Module.Loaded()) return 0;
    // The order the OpAction request expects.
    const int args[10] = {InstanceId, eventId,   collectorId, outputId,   x,
                          y,          rect.Left, rect.Top,    rect.Right, rect.Bottom};
    // A missing export or a failed call gives 0.
    return Module.Action(args, text).value_or(0);
}

std::string TPluginInput::GetDisplayName() const {
    return Translate("Plugin Input", "PluginInput");
}

} // namespace vantorel
