#pragma once
// The command messages an instance answers (from forwarders and sibling programs), acted out
// on the client window.
#include <functional>

#include "client/ClientWindow.h"
#include "client/MessageHandler.h"

namespace vantorel {

class TClientMessages : public MessageHandler {
public:
    explicit TClientMessages(TClientWindow& client, WindowHost* host) : client_(client), host_(host) {}

    int Message(int msg, long wParam, long lParam) override;
    std::string TextMessage(int msg, long wParam) override;
    void ConfigFileMessage(const std::string& name) override;
    void CopyData(int id, std::string data) override;

    // The tray icon arrives with the tray menu; its visibility is kept here until then.
    bool TrayIconVisible = true;
    // Called after 40003 and 40012 with the new visibility.
    std::function<void(bool)> TrayIconChanged;

private:
    // The option's flag, or nullptr for an unlisted option; 2005 only when `withFullScreen`.
    bool* Option(long option, bool withFullScreen);
    void SetVisible(bool visible);
    void ApplyOption(long option);

    TClientWindow& client_;
    WindowHost* host_;
};

}  // namespace vantorel
