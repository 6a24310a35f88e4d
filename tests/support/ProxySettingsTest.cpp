/*
 * Checks ReadProxySetting, which maps a number to a proxy value in the General section of a
 * SettingsStore: 0 gives "-1" or "0" for UseProxy, 1 the trimmed server, 2 the port, 3 the user
 * name and 4 the unscrambled password.
 */
#include "support/ProxySettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/PasswordScramble.h"
#include "support/SettingsStore.h"

using namespace vantorel;

TEST(ProxySettings, ReadAsDownloadsAndMessagesWantThem) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel-proxy-" + std::to_string(getpid()));
    SettingsStore store((dir / "settings.ini").string());
    // Before anything is written, the flag reads "0" and the password reads empty.
    EXPECT_EQ(ReadProxySetting(store, 0), "0");
    EXPECT_EQ(ReadProxySetting(store, 4), "");
    store.WriteBool("General", "UseProxy", true);
    store.WriteString("General", "ProxyServer", "  proxy.local ");
    store.WriteString("General", "ProxyPort", "3128");
    store.WriteString("General", "ProxyUsername", "me");
    store.WriteString("General", "ProxyPassword", PasswordScramble("secret"));
    EXPECT_EQ(ReadProxySetting(store, 0), "-1");
    EXPECT_EQ(ReadProxySetting(store, 1), "proxy.local");
    EXPECT_EQ(ReadProxySetting(store, 2), "3128");
    EXPECT_EQ(ReadProxySetting(store, 3), "me");
    EXPECT_EQ(ReadProxySetting(store, 4), "secret");
    // A password that cannot be unscrambled reads as empty; other numbers read nothing.
    store.WriteString("General", "ProxyPassword", "12|x|");
    // A scrambled text that does not parse gives an empty password, not the raw text.
    EXPECT_EQ(ReadProxySetting(store, 4), "");
    EXPECT_EQ(ReadProxySetting(store, 9), "");
    std::filesystem::remove_all(dir);
}
