#pragma once
// The proxy settings of "General" that web downloads and message 40053 read.
#include <string>

namespace vantorel {

class SettingsStore;

// 0 UseProxy as "-1" (on) or "0" (off); 1 ProxyServer, 2 ProxyPort and 3 ProxyUsername, each
// trimmed of blanks; 4 ProxyPassword in clear text, "" when it cannot be unscrambled.
std::string ReadProxySetting(SettingsStore& store, int which);
std::string ReadProxySetting(int which);  // the user's store

}  // namespace vantorel
