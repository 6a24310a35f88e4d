#pragma once
// The install folder: Configs/, lang/, plugins/, Scripts/, icons/ live under it.
#include <string>

namespace vantorel {

// The folder for this run (--dir), else the settings value General\DirPath, else the
// folder the program was started from. Always ends in "/".
std::string InstallFolder();
void SetInstallFolderOverride(const std::string& folder);  // "" removes the override

// A path from a config made absolute: relative paths are taken from the install folder.
std::string InstallPath(const std::string& relative);

}  // namespace vantorel
