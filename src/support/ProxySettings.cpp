/*
 * Reads one proxy setting from the General section by index; an index outside 0-4 gives an empty
 * string.
 */
#include "support/ProxySettings.h"

#include "support/PasswordScramble.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

std::string ReadProxySetting(SettingsStore& s, int which) {
    switch (which) {
    case 0: return s.ReadBool("General", "UseProxy", false) ? "-1" : "0";
    case 1: return Trim(s.ReadString("General", "ProxyServer", ""));
    case 2: return Trim(s.ReadString("General", "ProxyPort", ""));
    case 3: return Trim(s.ReadString("General", "ProxyUsername", ""));
    // An empty stored password also unscrambles to nullopt, so it reads as "".
    case 4: return PasswordUnscramble(s.ReadString("General", "ProxyPassword", "")).value_or("");
    default: return {};
    }
}

std::string ReadProxySetting(int which) { return ReadProxySetting(SettingsStore::User(), which); }

}  // namespace vantorel
