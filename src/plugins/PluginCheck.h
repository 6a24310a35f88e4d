#pragma once
// What --check says about the plug-ins a config names: each is loaded in its helper as the
// client would load it, and missing files, load failures, crashes and missing exports are
// reported.
#include <string>
#include <vector>

#include "support/IniFile.h"

namespace vantorel {

struct PluginCheckEntry {
    std::string Section; // "Source 3", "Output 3", "InputController 3 Input 0"
    std::string Role;    // "source", "output", "input"
    std::string DLLName;
    std::string Problem; // "" when the plug-in loaded and has what its role needs
    std::vector<std::string> MissingOptional; // exports it may lack
};

std::vector<PluginCheckEntry> CheckPlugins(const TCustomIniFile& ini);

} // namespace vantorel
