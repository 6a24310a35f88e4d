#pragma once
// The command messages an instance answers, as a value that can travel between processes.
#include <string>
#include <utility>

namespace vantorel {

inline constexpr int kMsgPresence = 39999;
inline constexpr int kMsgReload = 40000;
inline constexpr int kMsgSetPaused = 40001;
inline constexpr int kMsgSetVisible = 40002;
inline constexpr int kMsgSetTrayIcon = 40003;
inline constexpr int kMsgClose = 40004;
inline constexpr int kMsgSetOption = 40005;
inline constexpr int kMsgWindowMode = 40006;
inline constexpr int kMsgConfigFile = 40007;
inline constexpr int kMsgSetInterval = 40008;
inline constexpr int kMsgEditConfig = 40009;
inline constexpr int kMsgTogglePause = 40010;
inline constexpr int kMsgToggleVisible = 40011;
inline constexpr int kMsgToggleTrayIcon = 40012;
inline constexpr int kMsgToggleOption = 40013;
inline constexpr int kMsgInstanceName = 40020;
inline constexpr int kMsgConfigFileName = 40021;
inline constexpr int kMsgConfigPath = 40022;
inline constexpr int kMsgLanguageFile = 40023;
inline constexpr int kMsgInstallFolder = 40024;
inline constexpr int kMsgGetWindowMode = 40050;
inline constexpr int kMsgGetOption = 40051;
inline constexpr int kMsgGetInterval = 40052;
inline constexpr int kMsgProxySetting = 40053;
inline constexpr int kMsgGetPaused = 40080;
inline constexpr int kMsgGetVisible = 40081;
inline constexpr int kMsgGetTrayIcon = 40082;
inline constexpr int kMsgRunOnStartup = 40090;
inline constexpr int kMsgFirst = kMsgPresence;
inline constexpr int kMsgLast = kMsgRunOnStartup;
// Copy-data keeps the number the window system gives it; its LParam is the data identifier.
inline constexpr int kMsgCopyData = 74;
inline constexpr int kCopyDataConfigFile = 1000;

// Options of 40005, 40013 and 40051.
inline constexpr int kOptionLocked = 2000;
inline constexpr int kOptionClickThrough = 2001;
inline constexpr int kOptionUseDesignedPosition = 2002;
inline constexpr int kOptionSnapToEdge = 2003;
inline constexpr int kOptionSnapToClients = 2004;
inline constexpr int kOptionHideApp = 2005;

// Proxy settings of 40053.
inline constexpr int kProxyFirst = 3001;
inline constexpr int kProxyLast = 3005;

struct InstanceMessage {
    InstanceMessage(int msg = 0, long wParam = 0, long lParam = 0, std::string text = {})
        : Msg(msg), WParam(wParam), LParam(lParam), Text(std::move(text)) {}
    int Msg = 0;
    long WParam = 0;
    long LParam = 0;
    // 40007: the config file name its lParam points to; copy-data: the data block.
    std::string Text;
    bool operator==(const InstanceMessage&) const = default;
};

// What the sender learns: the window's result, or for the messages that answer with the
// address of a text, the text itself.
struct InstanceReply {
    // The instance took the message up: it is carried out even if no reply came.
    bool Taken = false;
    bool Delivered = false;
    long Result = 0;
    bool IsText = false;
    std::string Text;
    std::string Error; // why it was not delivered
};

// Messages whose result is the address of a text (40053 only for its proxy wParams).
inline bool ReturnsText(int msg) {
    return (msg >= kMsgInstanceName && msg <= kMsgInstallFolder) || msg == kMsgProxySetting;
}

} // namespace vantorel
