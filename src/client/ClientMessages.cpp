/*
 * Turns numeric command messages into actions and queries on the client window. Message handles
 * integer commands and returns a state or status code, TextMessage answers string queries, and
 * ConfigFileMessage and CopyData switch the config file and reload. Option maps an option number
 * to the settings flag it controls, so setting (40005), toggling (40013) and querying (40051)
 * share one table. ApplyOption then passes a changed flag on to the window modes when it needs
 * that.
 */
#include "client/ClientMessages.h"

#include "client/ConfigEditor.h"
#include "support/InstallFolder.h"
#include "support/ProxySettings.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

bool* TClientMessages::Option(long option, bool withFullScreen) {
    WindowSettings& s = client_.Settings;
    switch (option) {
    // Option numbers run from 2000 to 2005; any other number yields nullptr and the caller answers
    // -1.
    case 2000: return &s.Locked;
    case 2001: return &s.ClickThrough;
    case 2002: return &s.UseDesignedPosition;
    case 2003: return &s.SnapToEdge;
    case 2004: return &s.SnapToClients;
    case 2005: return withFullScreen ? &s.HideApp : nullptr;
    default: return nullptr;
    }
}

void TClientMessages::ApplyOption(long option) {
    // Options that change the window take effect at once.
    const WindowSettings& s = client_.Settings;
    // Other flags take effect only where the client reads them later, such as Locked during a
    // mouse move.
    if (option == 2001) client_.Modes.SetClickThrough(s.ClickThrough);
    else if (option == 2005) client_.Modes.SetHideWhenFullScreen(s.HideApp);
}

void TClientMessages::SetVisible(bool visible) {
    // Without a host the request is ignored.
    if (host_) host_->SetVisible(visible);
}

int TClientMessages::Message(int msg, long wParam, long lParam) {
    switch (msg) {
    // Answers 1 without touching the client.
    case 39999: return 1;
    case 40000: client_.RequestReload(); return 0;
    case 40001: {
        // The reply is the pause state from before the change; wParam 1 pauses and any other value
        // resumes.
        const int before = client_.PauseMark ? 1 : 0;
        client_.PauseMark = wParam == 1;
        client_.SetPaused(client_.PauseMark);
        return before;
    }
    case 40002: SetVisible(wParam == 1); return 0;
    case 40003:
        TrayIconVisible = wParam == 1;
        if (TrayIconChanged) TrayIconChanged(TrayIconVisible);
        return 0;
    case 40004: client_.RequestClose(); return 0;
    case 40005:
        if (bool* flag = Option(wParam, true)) {
            *flag = lParam == 1;
            ApplyOption(wParam);
            return 0;
        }
        return -1;
    case 40006: {
        // The message numbers left and bottom the other way round from the window modes.
        int mode = int(wParam);
        // Only 6 and 7 are swapped; every other mode is passed on as given.
        if (mode == 6) mode = 7;
        else if (mode == 7) mode = 6;
        client_.Modes.SetWindowMode(mode);
        return 0;
    }
    case 40008: client_.SetUpdateInterval(int(wParam)); return 0;
    case 40009: EditConfig(InstallFolder(), client_.ConfigFileName()); return 0;
    case 40010:
        // Each toggle replies with the new state as 1 or 0.
        client_.PauseMark = !client_.PauseMark;
        client_.SetPaused(client_.PauseMark);
        return client_.PauseMark ? 1 : 0;
    case 40011: {
        // Without a host the window counts as hidden, so the toggle asks for visible.
        const bool visible = !(host_ && host_->IsVisible());
        SetVisible(visible);
        return visible ? 1 : 0;
    }
    case 40012:
        TrayIconVisible = !TrayIconVisible;
        if (TrayIconChanged) TrayIconChanged(TrayIconVisible);
        return TrayIconVisible ? 1 : 0;
    case 40013:
        if (bool* flag = Option(wParam, false)) {
            *flag = !*flag;
            ApplyOption(wParam);
            return *flag ? 1 : 0;
        }
        return -1;
    case 40050: return client_.Settings.WindowStatus;
    case 40051:
        // -1 tells an unlisted option apart from a flag that is off.
        if (bool* flag = Option(wParam, true)) return *flag ? 1 : 0;
        return -1;
    case 40052: return client_.UpdateInterval();
    case 40080: return client_.PauseMark ? 1 : 0;
    case 40081: return host_ && host_->IsVisible() ? 1 : 0;
    case 40082: return TrayIconVisible ? 1 : 0;
    case 40090:
        // Only the setting changes here; it is written with the window settings and no autostart
        // file is touched.
        if (wParam == 1) client_.Settings.ClientRunOnStartup = lParam == 1;
        return 0;
    default: return 0;
    }
}

std::string TClientMessages::TextMessage(int msg, long wParam) {
    switch (msg) {
    case 40020: return client_.InstanceName();
    case 40021: return client_.ConfigFileName();
    case 40022: return client_.ConfigPath();
    case 40023: return SettingsStore::User().ReadString("General", "Language", "");
    case 40024: return InstallFolder();
    // Setting numbers are offset by 3001, so wParam 3001 reads setting 0.
    case 40053: return ReadProxySetting(int(wParam) - 3001);
    default: return {};
    }
}

void TClientMessages::ConfigFileMessage(const std::string& name) {
    // The new name is stored before the reload so that the reload reads it back.
    client_.WriteConfigFileName(name);
    client_.RequestReload();
}

void TClientMessages::CopyData(int id, std::string data) {
    // Any other id is ignored.
    if (id != 1000) return;
    client_.ReloadWith(data);
}

}  // namespace vantorel
