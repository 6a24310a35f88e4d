/*
 * Gives a Qt window its role on an X11 desktop through EWMH properties and client messages, and
 * watches the desktop on the caller's behalf. Apply stores the hints, then writes the window type
 * and strut, and either remaps the window or writes the states and input shape directly. The
 * native event filter writes states, strut and shape again whenever the window is mapped, and the
 * input shape again after reparenting. The same filter turns changes to the root's stacking list
 * into callbacks. While WatchFullScreen is on, it follows the active window so it can report when
 * another application covers a monitor. Screen geometry changes arrive through Qt signals, and
 * OtherClients, TopOfStacking and KeepsStacking ask the server synchronously.
 */
#include "desktop/X11WindowModes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "client/WindowGeometry.h"

namespace vantorel {

namespace {

// xcb replies are allocated with malloc and must be released with free; this type does that when
// it goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Action values carried in a _NET_WM_STATE client message.
constexpr uint32_t kStateRemove = 0, kStateAdd = 1;

std::vector<xcb_atom_t> AtomList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    // Reads up to 64 32-bit values; an absent property or a format other than 32 gives an empty
    // list.
    auto reply = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the number of atoms.
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> WindowList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                     xcb_atom_t type) {
    // Up to 4096 32-bit values; used both for window lists and for single cardinals.
    auto reply =
        Own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

bool IsClientClass(xcb_connection_t* c, xcb_window_t w) {
    auto reply = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!reply) return false;
    const char* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    // "instance\0class\0": either part may carry the name.
    for (int i = 0; i < length;) {
        // strnlen stops at the end of the value even without a final NUL. Each step skips one part
        // and its NUL; for example "foo\0TClientForm\0" checks "foo" at 0, then the match at 4.
        const std::string part(text + i, strnlen(text + i, size_t(length - i)));
        // Compared without regard to case.
        if (strcasecmp(part.c_str(), "TClientForm") == 0) return true;
        i += int(part.size()) + 1;
    }
    return false;
}

} // namespace

X11WindowModes::X11WindowModes(QWidget* window, std::function<void(bool)> fullScreenChanged,
                               std::function<void()> screensChanged,
                               std::function<void()> stackingChanged)
    : window_(window), fullScreenChanged_(std::move(fullScreenChanged)),
      screensChanged_(std::move(screensChanged)), stackingChanged_(std::move(stackingChanged)) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // With no Qt X11 connection, c_ stays null and the constructor stops here; the methods that
    // test c_ then return early.
    c_ = x11 ? x11->connection() : nullptr;
    if (!c_) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c_, &xcb_shape_id);
    // Input shapes need the SHAPE extension; without it, SetInputShape does nothing.
    shapeAvailable_ = shape && shape->present;
    // The root's property events tell when the stacking list changed (and, while watched, the
    // active window). Added to what this connection already hears from the root.
    auto attributes =
        Own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr));
    // Event masks are kept per client, so ORing in the current mask keeps whatever this connection
    // already selected on the root.
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    qApp->installNativeEventFilter(this);
    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] {
            if (screensChanged_) screensChanged_();
        });
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    // Screens added later get the same geometry watch; watchScreen is captured by copy because the
    // constructor's local is gone when the lambda runs.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        if (screensChanged_) screensChanged_();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] {
        if (screensChanged_) screensChanged_();
    });
}

X11WindowModes::~X11WindowModes() {
    if (!c_) return;
    qApp->removeNativeEventFilter(this);
    // Clears the event mask this connection put on the watched window.
    WatchFullScreen(false);
}

xcb_atom_t X11WindowModes::Atom(const char* name) const {
    // Each name is interned once for the process. A failed reply is cached as NONE as well, so it
    // is not asked again.
    static std::map<std::string, xcb_atom_t> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    auto reply = Own(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    cache[name] = atom;
    return atom;
}

xcb_window_t X11WindowModes::Window() const {
    // internalWinId is 0 until Qt has created the native window, which is why callers test
    // Window() first.
    return xcb_window_t(window_->internalWinId());
}

void X11WindowModes::Apply(const WindowModeHints& hints) {
    hints_ = hints;
    haveHints_ = true;
    if (!c_ || !Window()) return;
    const char* type = hints.Kind == WindowKind::Dock      ? "_NET_WM_WINDOW_TYPE_DOCK"
                       : hints.Kind == WindowKind::Desktop ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                                                           : "_NET_WM_WINDOW_TYPE_UTILITY";
    // Until the first map is seen, the manager has the type Qt gave the tool window.
    const xcb_atom_t seen = mappedType_ ? mappedType_ : Atom("_NET_WM_WINDOW_TYPE_UTILITY");
    // Only a visible window needs to be unmapped and mapped again; a hidden one has its new type
    // read at its next map.
    const bool retype = Atom(type) != seen && window_->isVisible();
    // Type and strut are written before hide and show, so the new map finds them in place.
    SetType();
    SetStrut();
    if (retype) {
        // Managers read a window's type when they take it: give it back and map it again.
        // The map event sets the states and the input shape.
        window_->hide();
        window_->show();
        return;
    }
    SendStates();
    SetInputShape();
    xcb_flush(c_);
}

void X11WindowModes::SetType() {
    const char* name = hints_.Kind == WindowKind::Dock      ? "_NET_WM_WINDOW_TYPE_DOCK"
                       : hints_.Kind == WindowKind::Desktop ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                                                            : "_NET_WM_WINDOW_TYPE_UTILITY";
    const xcb_atom_t type = Atom(name);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Window(), Atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
}

void X11WindowModes::SendStates() {
    const xcb_window_t w = Window();
    const xcb_atom_t netState = Atom("_NET_WM_STATE");
    struct {
        xcb_atom_t atom;
        bool on;
    } states[] = {
        {Atom("_NET_WM_STATE_ABOVE"), hints_.Layer == WindowLayer::Above},
        {Atom("_NET_WM_STATE_BELOW"), hints_.Layer == WindowLayer::Below},
        {Atom("_NET_WM_STATE_STICKY"), hints_.AllWorkspaces},
        {Atom("_NET_WM_STATE_SKIP_TASKBAR"), true},
        {Atom("_NET_WM_STATE_SKIP_PAGER"), true},
    };
    // The property itself counts before the manager takes the window; after, only requests.
    std::vector<xcb_atom_t> atoms = AtomList(c_, w, netState);
    // Each handled atom is removed and added back only when on, so states set by others stay. For
    // example [FULLSCREEN, ABOVE] with Layer Below and AllWorkspaces off becomes [FULLSCREEN,
    // BELOW, SKIP_TASKBAR, SKIP_PAGER].
    for (const auto& s : states) {
        atoms.erase(std::remove(atoms.begin(), atoms.end(), s.atom), atoms.end());
        if (s.on) atoms.push_back(s.atom);
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netState, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
    // One message per state, sent for every state whether on or off, so each state is set
    // explicitly.
    for (const auto& s : states) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = netState;
        event.data.data32[0] = s.on ? kStateAdd : kStateRemove;
        event.data.data32[1] = s.atom;
        event.data.data32[3] = 1; // from an application
        // Sent to the root with the substructure masks, where the window manager listens.
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    // Managers that keep no sticky state (openbox) put a window on every workspace through
    // its desktop number instead.
    const xcb_atom_t desktop = Atom("_NET_WM_DESKTOP");
    constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
    const auto now = WindowList(c_, w, desktop, XCB_ATOM_CARDINAL);
    const bool onAll = !now.empty() && now.front() == kAllDesktops;
    // Already as wanted: nothing is sent, so the window is not moved to a desktop again on every
    // Apply.
    if (hints_.AllWorkspaces == onAll) return;
    uint32_t wanted = kAllDesktops;
    if (!hints_.AllWorkspaces) {
        // Leaving all desktops puts the window on the current one, or on desktop 0 when the root
        // does not name one.
        const auto current = WindowList(c_, root_, Atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
        wanted = current.empty() ? 0 : current.front();
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, desktop, XCB_ATOM_CARDINAL, 32, 1, &wanted);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = desktop;
    event.data.data32[0] = wanted;
    // Source indication 1: the request comes from an application.
    event.data.data32[1] = 1;
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void X11WindowModes::SetStrut() {
    const xcb_window_t w = Window();
    const xcb_atom_t partial = Atom("_NET_WM_STRUT_PARTIAL"), strut = Atom("_NET_WM_STRUT");
    // No edge or an empty rectangle removes both properties, so no space stays reserved.
    if (hints_.ReservedEdge == 0 || hints_.Reserved.Empty()) {
        xcb_delete_property(c_, w, partial);
        xcb_delete_property(c_, w, strut);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const int rootWidth = screen->width_in_pixels, rootHeight = screen->height_in_pixels;
    const ScreenRect& r = hints_.Reserved;
    // Layout of _NET_WM_STRUT_PARTIAL: left, right, top and bottom widths, then start and end
    // pairs for the left, right, top and bottom edges.
    uint32_t s[12] = {};
    auto clampTo = [](int v, int limit) { return uint32_t(std::clamp(v, 0, limit)); };
    switch (DockEdge(hints_.ReservedEdge)) {
    case DockEdge::Top:
        // End coordinates are inclusive, hence Right - 1; for example Reserved (0,0,1920,40) gives
        // top 40 over x 0..1919.
        s[2] = clampTo(r.Bottom, rootHeight), s[8] = clampTo(r.Left, rootWidth),
        s[9] = clampTo(r.Right - 1, rootWidth);
        break;
    case DockEdge::Bottom:
        // Reserved from the rectangle's top down to the root's bottom; for example a root 1080
        // high with Top 1040 gives 40.
        s[3] = clampTo(rootHeight - r.Top, rootHeight), s[10] = clampTo(r.Left, rootWidth),
        s[11] = clampTo(r.Right - 1, rootWidth);
        break;
    case DockEdge::Left:
        s[0] = clampTo(r.Right, rootWidth), s[4] = clampTo(r.Top, rootHeight),
        s[5] = clampTo(r.Bottom - 1, rootHeight);
        break;
    case DockEdge::Right:
        s[1] = clampTo(rootWidth - r.Left, rootWidth), s[6] = clampTo(r.Top, rootHeight),
        s[7] = clampTo(r.Bottom - 1, rootHeight);
        break;
    case DockEdge::None:
        break;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, partial, XCB_ATOM_CARDINAL, 32, 12, s);
    // The older _NET_WM_STRUT takes only the first four values of the same array.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, strut, XCB_ATOM_CARDINAL, 32, 4, s);
}

void X11WindowModes::SetInputShape() {
    if (!shapeAvailable_) return;
    const xcb_window_t w = Window();
    // A reparenting manager's frame takes the clicks the window lets through, so the frame
    // (every window between ours and the root) gets the same empty input shape.
    std::vector<xcb_window_t> chain{w};
    // Climbs parents until it reaches the child of the root, or until a query fails.
    for (xcb_window_t cur = w;;) {
        auto tree = Own(xcb_query_tree_reply(c_, xcb_query_tree(c_, cur), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        cur = tree->parent;
        chain.push_back(cur);
    }
    if (hints_.ClickThrough) {
        // An empty rectangle list as the input shape makes a window take no pointer input. Checked
        // requests with discarded replies keep errors for windows that are gone out of the event
        // loop.
        for (xcb_window_t x : chain)
            xcb_discard_reply(
                c_, xcb_shape_rectangles_checked(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                 XCB_CLIP_ORDERING_UNSORTED, x, 0, 0, 0, nullptr)
                        .sequence);
        // Keeps the frames, without our own window, so they can still be reset after a reparent.
        shapedFrames_.assign(chain.begin() + 1, chain.end());
    } else {
        // Resets the frames shaped last time plus our own window, not the current chain.
        std::vector<xcb_window_t> reset = shapedFrames_;
        reset.push_back(w);
        for (xcb_window_t x : reset)
            xcb_discard_reply(c_, xcb_shape_mask_checked(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                         x, 0, 0, XCB_PIXMAP_NONE)
                                      .sequence);
        shapedFrames_.clear();
    }
}

xcb_window_t X11WindowModes::TopAncestor(xcb_window_t w) const {
    // Goes at most 16 levels up and stops at the window whose parent is the root.
    for (int depth = 0; depth < 16; ++depth) {
        auto tree = Own(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        w = tree->parent;
    }
    return w;
}

ScreenRect X11WindowModes::RootRect(xcb_window_t w) const {
    auto geometry = Own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    // Translates the window's origin into root coordinates; a failed query, such as for a window
    // that is gone, gives an empty rectangle.
    auto at = Own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0),
                                                  nullptr));
    if (!geometry || !at) return {};
    return {at->dst_x, at->dst_y, at->dst_x + geometry->width, at->dst_y + geometry->height};
}

std::vector<ScreenRect> X11WindowModes::OtherClients() const {
    std::vector<ScreenRect> rects;
    if (!c_) return rects;
    const xcb_window_t self = Window();
    // Managed clients come from the manager's list; the root's children are added below.
    std::vector<xcb_window_t> windows =
        WindowList(c_, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Unmanaged ones are children of the root themselves.
    if (auto tree = Own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            windows.push_back(children[i]);
    }
    // Sorted and deduplicated, so a window found in both lists is measured once.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    for (xcb_window_t w : windows) {
        // Only windows whose WM_CLASS names the client form count, and this window is skipped.
        if (w == self || !IsClientClass(c_, w)) continue;
        auto attributes =
            Own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        // Only viewable windows count, so hidden or unmapped clients give no rectangle.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const ScreenRect r = RootRect(w);
        if (!r.Empty()) rects.push_back(r);
    }
    return rects;
}

bool X11WindowModes::TopOfStacking() const {
    if (!c_ || !Window()) return false;
    // -1 means unknown; the answer is cached until a stacking change or a map of this window
    // resets it.
    if (topOfStacking_ < 0) {
        const auto stacking =
            WindowList(c_, root_, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        // _NET_CLIENT_LIST_STACKING runs from bottom to top, so its last entry is the topmost
        // client.
        topOfStacking_ = !stacking.empty() && stacking.back() == Window() ? 1 : 0;
    }
    return topOfStacking_ == 1;
}

bool X11WindowModes::KeepsStacking() const {
    // True only when the manager publishes a non-empty stacking list.
    return c_ && !WindowList(c_, root_, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW).empty();
}

xcb_window_t X11WindowModes::ActiveWindow() const {
    const auto list = WindowList(c_, root_, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return list.empty() ? xcb_window_t(XCB_WINDOW_NONE) : list.front();
}

bool X11WindowModes::IsFullScreen(xcb_window_t w) const {
    const auto states = AtomList(c_, w, Atom("_NET_WM_STATE"));
    if (std::find(states.begin(), states.end(), Atom("_NET_WM_STATE_FULLSCREEN")) != states.end())
        return true;
    // A window that covers its whole monitor (a maximised one over the panels) counts too.
    const ScreenRect r = RootRect(TopAncestor(w));
    if (r.Empty()) return false;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        if (CoversMonitor(r, {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}))
            return true;
    }
    return false;
}

void X11WindowModes::WatchFullScreen(bool on) {
    // A call with the current setting does nothing.
    if (!c_ || on == watching_) return;
    watching_ = on;
    if (on) {
        // The root's property events are heard since the start.
        CheckFullScreen();
    } else {
        if (watched_) {
            const uint32_t none = 0;
            xcb_discard_reply(
                c_, xcb_change_window_attributes_checked(c_, watched_, XCB_CW_EVENT_MASK, &none)
                        .sequence);
        }
        watched_ = 0;
        // Cleared without calling fullScreenChanged_.
        fullScreen_ = false;
    }
    xcb_flush(c_);
}

void X11WindowModes::CheckFullScreen() {
    if (!watching_) return;
    xcb_window_t active = ActiveWindow();
    // One of this program's own windows is never another application.
    if (active && QWidget::find(WId(active))) active = XCB_WINDOW_NONE;
    // Moves the property and structure watch from the old active window to the new one.
    if (active != watched_) {
        const uint32_t none = 0,
                       mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (watched_)
            xcb_discard_reply(
                c_, xcb_change_window_attributes_checked(c_, watched_, XCB_CW_EVENT_MASK, &none)
                        .sequence);
        if (active)
            xcb_discard_reply(
                c_, xcb_change_window_attributes_checked(c_, active, XCB_CW_EVENT_MASK, &mask)
                        .sequence);
        watched_ = active;
        xcb_flush(c_);
    }
    const bool full = active && IsFullScreen(active);
    // The callback runs only when the result changes.
    if (full == fullScreen_) return;
    fullScreen_ = full;
    if (fullScreenChanged_) fullScreenChanged_(full);
}

bool X11WindowModes::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !c_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t self = Window();
    // & 0x7f drops the bit that marks events delivered through SendEvent.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // Stacking changes are handled whether or not full screen is being watched.
        if (e->window == root_ && e->atom == Atom("_NET_CLIENT_LIST_STACKING")) {
            topOfStacking_ = -1;
            if (stackingChanged_) stackingChanged_();
        }
        if (!watching_) break;
        if ((e->window == root_ && e->atom == Atom("_NET_ACTIVE_WINDOW")) ||
            (e->window == watched_ && e->atom == Atom("_NET_WM_STATE")))
            CheckFullScreen();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // A move or resize of the watched window may make it cover a monitor, or stop covering
        // one.
        if (watching_ && watched_ && e->window == watched_) CheckFullScreen();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == watched_) {
            // Cleared first, so CheckFullScreen does not try to reset the event mask of a
            // destroyed window.
            watched_ = 0;
            CheckFullScreen();
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Only maps of this window count, and only once Apply has supplied hints.
        if (e->window != self || !self || !haveHints_) break;
        topOfStacking_ = -1;
        // Mapped anew (by the manager, or after Qt made the window again): all of it again.
        const auto types = AtomList(c_, self, Atom("_NET_WM_WINDOW_TYPE"));
        // Records the type the manager saw at this map, so the next Apply knows whether a remap is
        // needed.
        mappedType_ = types.empty() ? 0 : types.front();
        SendStates();
        SetStrut();
        SetInputShape();
        xcb_flush(c_);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        // A new frame has no empty input shape yet; this matters only with click-through.
        if (e->window == self && self && haveHints_ && hints_.ClickThrough) {
            SetInputShape();
            xcb_flush(c_);
        }
        break;
    }
    default:
        break;
    }
    // Returning false lets Qt handle every event as well.
    return false;
}

} // namespace vantorel
