/*
 * Implements a source that loads a plug-in file through PluginLink and gets its value by calling a
 * named export with up to five parameter texts. LoadFromIni drives setup: WriteDLLName loads the
 * file and learns the instance id and calling form, then the function name is read. The names
 * getparam declares for that function decide how many ParamN keys are read. The plug-in's own
 * settings are loaded last. GetValue expands %NAME% in each parameter on every call before passing
 * them on.
 */
#include "plugins/ActiveDLLCollector.h"

#include <cstdlib>

#include "support/Text.h"

namespace vantorel {

TActiveDLLCollector::~TActiveDLLCollector() {
    Module.Unload(InstanceId);
}

std::vector<std::string> TActiveDLLCollector::ParseParamList(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    // Text after the last bar is ignored: "Minutes=1, 5 or 15|" gives the one name "Minutes", and
    // "a|b" gives only "a".
    for (size_t bar = list.find('|'); bar != std::string::npos; bar = list.find('|', start)) {
        std::string entry = list.substr(start, bar - start);
        auto eq = entry.find('=');
        names.push_back(Trim(eq == std::string::npos ? entry : entry.substr(0, eq)));
        start = bar + 1;
    }
    return names;
}

std::string TActiveDLLCollector::ExpandEnvironment(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        out.append(text, i, open - i);
        size_t close = text.find('%', open + 1);
        // An unmatched "%" stops the scan, and the rest from that "%" on is copied as written.
        if (close == std::string::npos) {
            i = open;
            break;
        }
        std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : getenv(name.c_str());
        if (value) {
            out += value;
            i = close + 1;
        } else {
            // The closing "%" may open the next name.
            out += '%';
            out += name;
            i = close;
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

void TActiveDLLCollector::WriteDLLName(const std::string& name) {
    if (Module.Loaded()) Module.Unload(InstanceId);
    DLLName = name;
    // The flag is cleared before Load sets it, so a failed load does not keep the previous file's
    // form.
    NewCallingForm = false;
    Module.Load(DLLName, Window, PluginKind::Collector, InstanceId, &NewCallingForm);
}

std::vector<std::string> TActiveDLLCollector::ParameterNames() {
    if (!Module.Loaded() || DLLFunction.empty()) return {};
    auto list = Module.GetParam(DLLFunction);
    return list ? ParseParamList(*list) : std::vector<std::string>();
}

void TActiveDLLCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "DLLName", DLLName);
    ini.WriteString(section, "DLLFunction", DLLFunction);
    for (size_t i = 0; i < Params.size(); ++i)
        ini.WriteString(section, "Param" + std::to_string(i), Params[i]);
}

void TActiveDLLCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    WriteDLLName(ini.ReadString(section, "DLLName", DLLName));
    DLLFunction = ini.ReadString(section, "DLLFunction", DLLFunction);
    Params.clear();
    // The count comes from getparam for DLLFunction, which is why the function name must be read
    // first. Reading stops at the first missing ParamN, and the later entries stay empty.
    const size_t count = ParameterNames().size();
    Params.resize(count);
    for (size_t n = 0; n < count; ++n) {
        const std::string key = "Param" + std::to_string(n);
        if (!ini.ValueExists(section, key)) break;
        Params[n] = ini.ReadString(section, key, "");
    }
    // Settings come last, so the plug-in sees its instance after the file and parameters are in
    // place.
    if (Module.Loaded())
        Module.LoadSettings("src_load_settings", InstanceId, ConfigFilePath(ini), section);
}

std::unique_ptr<TSourceBase> TActiveDLLCollector::Clone() const {
    auto copy = std::make_unique<TActiveDLLCollector>();
    copy->Window = Window;
    // The copy loads the file itself and gets its own instance id rather than sharing this one's.
    copy->WriteDLLName(DLLName);
    copy->DLLFunction = DLLFunction;
    copy->Params = Params;
    return copy;
}

std::string TActiveDLLCollector::GetValue() {
    // Expanded on every call, so changed variables take effect.
    std::vector<std::string> args;
    const size_t passed = Params.size() < 5 ? Params.size() : 5;
    args.reserve(passed);
    for (size_t i = 0; i < passed; ++i) args.push_back(ExpandEnvironment(Params[i]));
    if (!Module.Loaded()) return kNotLoaded;
    // More than five parameters yields an empty value without calling the plug-in.
    if (Params.size() > 5) return {};
    auto value = Module.CallValue(DLLFunction, NewCallingForm, InstanceId, args);
    return value ? *value : kCallFailed;
}

std::string TActiveDLLCollector::GetXmlDescription() {
    std::string xml = TSourceBase::GetXmlDescription();
    xml += "<PLUGIN FILENAME=\"" + DLLName + "\" FUNCTION=\"" + DLLFunction + "\">\r\n";
    const auto names = ParameterNames();
    for (size_t i = 0; i < Params.size(); ++i) {
        // Parameters beyond getparam's names are written with an empty name.
        const std::string name = i < names.size() ? names[i] : std::string();
        xml += "<PARAMETER NAME=\"" + name + "\" VALUE=\"" + Params[i] + "\" />\r\n";
    }
    if (Module.Loaded())
        if (auto extra = Module.SaveXml(InstanceId)) xml += *extra;
    return xml + "</PLUGIN>";
}

} // namespace vantorel
