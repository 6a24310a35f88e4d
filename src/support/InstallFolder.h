#pragma once
// The install folder: Configs/, lang/, plugins/, Scripts/, icons/ live under it.
#include <string>
#include <vector>

namespace vantorel {

// The folder for this run (--dir), else the settings value General\DirPath, else the first of
// InstallFolderCandidates() that holds a Configs folder, else the folder the program was
// started from. Always ends in "/".
std::string InstallFolder();
void SetInstallFolderOverride(const std::string& folder); // "" removes the override
// The folder --dir gave this run, or "".
std::string InstallFolderOverride();

// A path from a config made absolute: relative paths are taken from the install folder.
std::string InstallPath(const std::string& relative);

// The folders tried, in order, when neither --dir nor DirPath names one: the program's own
// folder, the installed data beside it (<prefix>/share/vantorel for <prefix>/bin/vantorel),
// the data folder of the source tree for a program in a build folder inside it (build/..
// /data), and the source tree the program was built from. Each ends in "/".
std::vector<std::string> InstallFolderCandidates(const std::string& programFolder,
                                                 const std::string& sourceDataFolder);
// The first candidate holding a Configs folder, or "" when none does.
std::string FindInstallFolder(const std::vector<std::string>& candidates);

// How the install folder of this run was chosen, for messages about missing configs:
// "--dir /x/", "the setting General\DirPath (/x/)", the folder the search found, or
// "no Configs folder in A, B, C (use --dir FOLDER)".
std::string DescribeInstallFolder();

} // namespace vantorel
