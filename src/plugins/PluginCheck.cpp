/*
 * Builds a report for the plug-in sections of a config. Each section is recognised as a source,
 * output or input by its name prefix and Type. It is loaded through that class's own LoadFromIni,
 * as in normal use, and the resulting link is asked which required and optional exports exist.
 * Sections of other kinds are left out of the report.
 */
#include "plugins/PluginCheck.h"

#include "graphics/Bitmap32.h"
#include "plugins/ActiveDLLCollector.h"
#include "plugins/PluginInput.h"
#include "plugins/PluginOutput.h"
#include "support/Text.h"

namespace vantorel {

namespace {

bool IsType(const TCustomIniFile& ini, const std::string& section, const char* type) {
    return SameText(ini.ReadString(section, "Type", ""), type);
}

// Fills the entry from a loaded object's link: the load problem, else the exports.
void Inspect(PluginLink& link, PluginCheckEntry& e, std::vector<std::string> needed,
             std::vector<std::string> optional) {
    // The link's own problem text wins; a link that failed without text gets a generic one.
    if (!link.Loaded() || !link.Problem().empty()) {
        e.Problem = link.Problem().empty() ? "cannot load the plug-in" : link.Problem();
        return;
    }
    std::string missing;
    for (const auto& name : needed)
        if (!link.HasExport(name)) missing += (missing.empty() ? "" : ", ") + name;
    for (const auto& name : optional)
        if (!link.HasExport(name)) e.MissingOptional.push_back(name);
    // The export queries may set a problem on the link, so it is checked again after them and
    // outranks a list of missing names.
    if (!link.Problem().empty())
        e.Problem = link.Problem();
    else if (!missing.empty())
        e.Problem = "missing exports: " + missing;
}

} // namespace

std::vector<PluginCheckEntry> CheckPlugins(const TCustomIniFile& ini) {
    // TMemIniFile's readers are const, but LoadFromIni takes a mutable file.
    auto& file = const_cast<TCustomIniFile&>(ini);
    std::vector<PluginCheckEntry> entries;
    for (const auto& section : ini.ReadSections()) {
        PluginCheckEntry e;
        e.Section = section;
        e.DLLName = ini.ReadString(section, "DLLName", "");
        if (StartsText("Source ", section) && IsType(ini, section, "TActiveDLLCollector")) {
            e.Role = "source";
            TActiveDLLCollector c;
            c.LoadFromIni(file, section);
            std::vector<std::string> needed;
            if (!c.DLLFunction.empty()) needed.push_back(c.DLLFunction);
            Inspect(c.Module, e, needed, {"dllstartup", "dllshutdown", "getparam"});
            // An empty DLLFunction is reported only when loading raised no other problem, since
            // with no name nothing was required.
            if (e.Problem.empty() && c.DLLFunction.empty()) e.Problem = "DLLFunction is empty";
        } else if (StartsText("Output ", section) && IsType(ini, section, "TPluginOutput")) {
            e.Role = "output";
            // TPluginOutput needs a target bitmap, and a 1×1 one is enough because nothing is
            // painted during the check.
            TBitmap32 target(1, 1);
            TPluginOutput o(target);
            o.LoadFromIni(file, section);
            Inspect(o.Module, e, {"repaint"}, {"dllstartup", "dllshutdown", "load_settings"});
        } else if (StartsText("InputController ", section) &&
                   IsType(ini, section, "TPluginInput")) {
            e.Role = "input";
            TPluginInput i;
            i.LoadFromIni(file, section);
            Inspect(i.Module, e, {"actionsprovided", "action"},
                    {"dllstartup", "dllshutdown", "input_load_settings"});
        } else {
            // Sections that are not plug-in objects get no entry.
            continue;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace vantorel
