/*
 * Works out the DPI to draw at from the X server and keeps it current. XftDpi, PhysicalDpi and
 * ChooseDisplayDpi are pure steps: they parse Xft.dpi from the RESOURCE_MANAGER text, compute the
 * screen's physical density, and choose between the two. DisplayDpiWatch opens its own connection,
 * records the chosen screen's root window and height, subscribes to property changes on that root
 * and reads the DPI once. The owner then polls Fd() and calls HandleEvents, which reads the
 * property again whenever RESOURCE_MANAGER changes. ReadDpi waits at most kReplyTimeoutMs for the
 * server and keeps the last known DPI when it gets no answer.
 */
#include "desktop/DisplayDpi.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics/Font.h"

namespace vantorel {

namespace {

// The server answers at once unless it hangs; then the DPI stays what it was.
constexpr int kReplyTimeoutMs = 2000;
// RESOURCE_MANAGER is read up to this many 32-bit units (1 MB); a larger one is cut.
constexpr uint32_t kMaxResourceUnits = 256 * 1024;

// Strips spaces and tabs from both ends and a carriage return from the end, so lines with CRLF
// endings compare equal.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

double XftDpi(std::string_view resources) {
    double dpi = 0;
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // Consumes the line and its newline; a last line without one empties the view, which ends
        // the loop.
        resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
        const size_t colon = line.find(':');
        // Lines without a colon, and other resources, are passed over; the name may have blanks
        // around it, as in "Xft.dpi :  144".
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string value(Trim(line.substr(colon + 1)));
        char* rest = nullptr;
        // strtod must consume the whole trimmed value: "144" gives 144, while "144dpi", "abc",
        // "inf" or "-96" give 0 for this entry, which then replaces any earlier value.
        const double v = std::strtod(value.c_str(), &rest);
        // The last entry wins, as in the resource database.
        dpi = (rest != value.c_str() && *rest == '\0' && std::isfinite(v) && v > 0) ? v : 0;
    }
    return dpi;
}

double PhysicalDpi(int pixels, int millimetres) {
    // Servers without a monitor report 0 mm; a few millimetres for a screen is nonsense too.
    if (pixels <= 0 || millimetres < 10) return 0;
    // 25.4 mm per inch: 1080 pixels over 286 mm give 1080 * 25.4 / 286 ≈ 95.9.
    return pixels * 25.4 / millimetres;
}

int ChooseDisplayDpi(double xftDpi, double physicalDpi) {
    double dpi = 96;
    // A positive Xft.dpi is only rounded (143.6 gives 144); physical DPI snaps to a multiple of
    // 24, so 130 / 24 ≈ 5.42 rounds to 5 and gives 120.
    if (xftDpi > 0)
        dpi = std::round(xftDpi);
    else if (physicalDpi > 0)
        dpi = std::round(physicalDpi / 24) * 24;
    return int(std::clamp(dpi, double(kMinDisplayDpi), double(kMaxDisplayDpi)));
}

DisplayDpiWatch::DisplayDpiWatch(const char* display) {
    int screenNumber = 0;
    // xcb_connect fills in the screen number that the display string names (":0.1" gives 1), and
    // it returns a connection object even on failure, which must still be disconnected.
    connection_ = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps through the setup's screens to the requested one; a number past the last screen leaves
    // rem at 0, and the watch gives up.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem <= 0) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    root_ = it.data->root;
    // Only the height is kept, because PhysicalDpi works from the vertical size alone.
    heightPixels_ = it.data->height_in_pixels;
    heightMillimetres_ = it.data->height_in_millimeters;
    // This connection's own interest in the root window; the toolkit's stays as it is.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // X keeps one event mask per client and window, so this selects events for this connection
    // only; the request goes out with the flush in ReadDpi.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    dpi_ = ReadDpi();
}

DisplayDpiWatch::~DisplayDpiWatch() {
    if (connection_) xcb_disconnect(connection_);
}

int DisplayDpiWatch::Fd() const {
    return connection_ ? xcb_get_file_descriptor(connection_) : -1;
}

int DisplayDpiWatch::ReadDpi() {
    const double physical = PhysicalDpi(heightPixels_, heightMillimetres_);
    // Offset 0 and delete 0: the property is read from its start and left in place.
    xcb_get_property_cookie_t cookie = xcb_get_property(
        connection_, 0, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxResourceUnits);
    // The request must be on the wire before the wait below, or the wait could only end at the
    // deadline.
    xcb_flush(connection_);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    // xcb_poll_for_reply never blocks; poll sleeps on the socket until data arrives or the time
    // left runs out, and then the reply is checked again.
    while (!xcb_poll_for_reply(connection_, cookie.sequence, &reply, &error)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            // Tells xcb to drop the reply should it arrive later; dpi_ stays as it is, which is 96
            // on the first call from the constructor.
            xcb_discard_reply(connection_, cookie.sequence);
            return dpi_;
        }
    }
    // On an X error the reply is null, so the choice below falls back to the physical size.
    free(error);
    double xft = 0;
    if (auto* r = static_cast<xcb_get_property_reply_t*>(reply)) {
        // Only 8-bit data is read as text; any other format leaves xft at 0.
        if (r->format == 8)
            xft = XftDpi(std::string_view(static_cast<const char*>(xcb_get_property_value(r)),
                                          size_t(xcb_get_property_value_length(r))));
        free(r);
    }
    return ChooseDisplayDpi(xft, physical);
}

bool DisplayDpiWatch::HandleEvents() {
    if (!connection_) return false;
    const int before = dpi_;
    // Waiting for a reply may queue further events without the socket staying readable, so
    // read until nothing is left.
    for (;;) {
        bool reread = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit of response_type marks events sent with SendEvent; masking it out
            // accepts those too.
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom ==
                    XCB_ATOM_RESOURCE_MANAGER)
                reread = true;
            free(event);
        }
        if (!reread) break;
        // Several RESOURCE_MANAGER changes in one batch cost a single read.
        dpi_ = ReadDpi();
    }
    // Compares only the final value with the value at entry, so a change and its undo within one
    // call report no change.
    return dpi_ != before;
}

} // namespace vantorel
