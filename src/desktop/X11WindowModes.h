#pragma once
// The window modes on X11: the hints the client decides on become EWMH window types, states
// and struts; click-through becomes an empty input shape (on the manager's frame too, which
// would otherwise take the clicks); the full-screen watch follows the active window through
// property events instead of polling. Everything is set again whenever the window is mapped
// or reparented anew.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

#include "client/WindowHost.h"

class QWidget;

namespace vantorel {

class X11WindowModes : public QObject, public QAbstractNativeEventFilter {
public:
    // `fullScreenChanged` is told whether another application now covers its monitor;
    // `screensChanged` when monitors come, go or change size.
    X11WindowModes(QWidget* window, std::function<void(bool)> fullScreenChanged,
                   std::function<void()> screensChanged, std::function<void()> stackingChanged);
    ~X11WindowModes() override;
    // False without an X11 connection (another platform): every call does nothing then.
    bool Active() const { return c_ != nullptr; }

    void Apply(const WindowModeHints& hints);
    void WatchFullScreen(bool on);
    // The rectangles of the other clients' windows (class "TClientForm"), managed or not.
    std::vector<ScreenRect> OtherClients() const;
    // Whether the window is the top-most of the manager's stacking list; false when the
    // manager keeps none. Read again only after the list changed.
    bool TopOfStacking() const;
    // Whether the manager keeps a stacking list, whose changes are then reported.
    bool KeepsStacking() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_atom_t Atom(const char* name) const;
    xcb_window_t Window() const;
    void SetType();
    void SendStates();
    void SetStrut();
    void SetInputShape();
    void CheckFullScreen();
    bool IsFullScreen(xcb_window_t window) const;
    ScreenRect RootRect(xcb_window_t window) const;
    xcb_window_t ActiveWindow() const;
    xcb_window_t TopAncestor(xcb_window_t window) const;

    QWidget* window_;
    std::function<void(bool)> fullScreenChanged_;
    std::function<void()> screensChanged_;
    std::function<void()> stackingChanged_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    WindowModeHints hints_;
    bool haveHints_ = false;
    xcb_atom_t mappedType_ = 0; // the window type the manager saw at the last map
    bool shapeAvailable_ = false;
    bool watching_ = false;
    xcb_window_t watched_ = 0; // the active window whose state is followed
    bool fullScreen_ = false;
    std::vector<xcb_window_t> shapedFrames_;
    mutable int topOfStacking_ = -1; // -1: to be read
};

} // namespace vantorel
