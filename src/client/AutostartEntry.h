#pragma once
// "Run on Startup": an XDG autostart entry "Client <instance>.desktop" that starts this program
// with i=<instance> when the user logs in.
#include <string>
#include <vector>

namespace vantorel {

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) + "/Client <instance>.desktop".
std::string AutostartPath(const std::string& instanceName);
// One argument of an Exec line, quoted as desktop entries require when it holds a reserved
// character, with "%" doubled and the string escapes (backslash, line breaks) applied.
std::string QuoteExecArgument(const std::string& argument);
// The whole entry: program (absolute path) with i=<instance> (and --dir FOLDER when
// `dirSwitch` is not empty), the working folder, an icon.
std::string AutostartEntryText(const std::string& program, const std::string& instanceName,
                               const std::string& workingFolder, const std::string& icon,
                               const std::string& dirSwitch = "");
// Writes (atomically) or deletes the entry; false when that failed.
bool SetRunOnStartup(bool on, const std::string& instanceName);

}  // namespace vantorel
