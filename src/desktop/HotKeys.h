#pragma once
// The config's global hot keys on X: each combination grabbed on the root window for every
// NumLock/CapsLock variant, released when the config closes. A combination another client
// holds is skipped silently.
#include <QAbstractNativeEventFilter>

#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "client/HotKeyText.h"

namespace vantorel {

// The key code of a key name on this keyboard (X key names, case ignored, plus the usual
// short names PgUp, PgDn, Ins, Del, Esc, Enter); 0 when there is none.
int X11KeyCode(xcb_connection_t* connection, const std::string& name);
// The keysym name of a key name read the same way ("Prior" for "PgUp", "F12" for "f12"), with
// no display and whatever the keyboard; empty when there is none.
std::string X11KeysymName(const std::string& name);

class HotKeys : public QAbstractNativeEventFilter {
public:
    // `pressed` receives the hot key value of every grabbed combination pressed.
    HotKeys(xcb_connection_t* connection, std::function<void(uint32_t)> pressed);
    ~HotKeys() override;

    // Grabs the values in order; the ones that could be grabbed are returned.
    std::vector<uint32_t> Register(const HotKeyValues& values);
    void UnregisterAll();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether another client holds the combination (tries to grab it and lets go).
    static bool HeldElsewhere(xcb_connection_t* connection, uint32_t value);

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::function<void(uint32_t)> pressed_;
    std::vector<uint32_t> grabbed_;
};

// For --check: one line per hot key text that is no hot key, and per combination that another
// client on the display holds. Empty without a display.
std::vector<std::string> HotKeyProblems(const ProjectSettings& project);

}  // namespace vantorel
