/*
 * Opens a connection to a Wayland compositor and binds the globals the desktop needs through the
 * registry listener. It also tracks each output's position and size, preferring xdg-output's
 * logical values over mode size divided by scale. The constructor runs two timed roundtrips and
 * counts as started only when a compositor and shm were bound. OutputsChanged and SeatChanged fire
 * only after that, so startup events stay silent. Later protocol or socket errors set lost_ once
 * and call ConnectionLost, and LostReason turns the state into a message.
 */
#include "desktop/WaylandConnection.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "desktop/WaylandProtocols.h"

namespace vantorel {

struct WaylandConnectionEvents {
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* c = static_cast<WaylandConnection*>(data);
        // Binds at the lower of the advertised and the highest supported version, e.g. a
        // compositor advertising 6 gets 4.
        const auto bind = [&](const wl_interface* type, uint32_t most) {
            return wl_registry_bind(registry, name, type, std::min(version, most));
        };
        // Only the first global of each interface is bound; later duplicates are ignored.
        if (strcmp(interface, wl_compositor_interface.name) == 0 && !c->compositor_) {
            c->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (strcmp(interface, wl_shm_interface.name) == 0 && !c->shm_) {
            c->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (strcmp(interface, wl_seat_interface.name) == 0 && !c->seat_) {
            c->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(c->seat_, &kSeatListener, c);
        } else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && !c->wmBase_) {
            c->wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
            xdg_wm_base_add_listener(c->wmBase_, &kWmBaseListener, c);
        } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !c->layerShell_) {
            // Stored because the destructor's way of destroying the layer shell depends on the
            // version.
            c->layerShellVersion_ = std::min(version, 4u);
            c->layerShell_ =
                static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
        } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
                   !c->outputManager_) {
            c->outputManager_ =
                static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
            // Outputs announced before the output manager get their xdg outputs now.
            for (auto& o : c->outputs_) c->WatchXdgOutput(*o);
        } else if (strcmp(interface, wp_viewporter_interface.name) == 0 && !c->viewporter_) {
            c->viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
        } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
                   !c->fractionalScale_) {
            c->fractionalScale_ = static_cast<wp_fractional_scale_manager_v1*>(
                bind(&wp_fractional_scale_manager_v1_interface, 1));
        } else if (strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 &&
                   !c->relativePointer_) {
            c->relativePointer_ = static_cast<zwp_relative_pointer_manager_v1*>(
                bind(&zwp_relative_pointer_manager_v1_interface, 1));
        } else if (strcmp(interface, wl_output_interface.name) == 0) {
            // Each output global is added; GlobalRemove finds it again by its registry name.
            c->AddOutput(name, version);
        }
    }

    // Only outputs are handled here; the removal of any other global is ignored.
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
        auto* c = static_cast<WaylandConnection*>(data);
        auto it = std::find_if(c->outputs_.begin(), c->outputs_.end(),
                               [name](const auto& o) { return o->Name == name; });
        if (it == c->outputs_.end()) return;
        if ((*it)->XdgOutput) zxdg_output_v1_destroy((*it)->XdgOutput);
        wl_output_destroy((*it)->Output);
        c->outputs_.erase(it);
        c->NotifyOutputs();
    }

    // The compositor's ping is answered at once.
    static void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

    static void Capabilities(void* data, wl_seat*, uint32_t capabilities) {
        auto* c = static_cast<WaylandConnection*>(data);
        c->seatCapabilities_ = capabilities;
        // Before startup ends the capabilities are only stored.
        if (c->started_ && c->SeatChanged) c->SeatChanged();
    }
    static void SeatName(void*, wl_seat*, const char*) {}

    static void OutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t,
                               int32_t, const char*, const char*, int32_t) {
        auto* o = static_cast<WaylandOutput*>(data);
        // The wl_output position is kept only until xdg-output has given a logical one.
        if (!o->HaveLogical) {
            o->X = x;
            o->Y = y;
        }
    }
    static void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                           int32_t) {
        auto* o = static_cast<WaylandOutput*>(data);
        // Only the current mode counts; other listed modes are skipped.
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            o->ModeWidth = width;
            o->ModeHeight = height;
        }
    }
    static void OutputDone(void* data, wl_output*) {
        auto* o = static_cast<WaylandOutput*>(data);
        if (!o->HaveLogical && o->ModeWidth > 0) {
            // Logical size from the mode, e.g. 3840×2160 at scale 2 gives 1920×1080 (integer
            // division).
            o->Width = o->ModeWidth / o->Scale;
            o->Height = o->ModeHeight / o->Scale;
        }
        o->Connection->NotifyOutputs();
    }
    static void OutputScale(void* data, wl_output*, int32_t factor) {
        // Kept at least 1, so OutputDone never divides by zero.
        static_cast<WaylandOutput*>(data)->Scale = std::max(factor, 1);
    }

    static void XdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* o = static_cast<WaylandOutput*>(data);
        o->X = x;
        o->Y = y;
        // From here on the geometry and done events no longer overwrite the logical values.
        o->HaveLogical = true;
    }
    static void XdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* o = static_cast<WaylandOutput*>(data);
        o->Width = width;
        o->Height = height;
        o->HaveLogical = true;
    }
    static void XdgDone(void* data, zxdg_output_v1*) {
        static_cast<WaylandOutput*>(data)->Connection->NotifyOutputs();
    }
    static void XdgText(void*, zxdg_output_v1*, const char*) {}

    // The data is the Roundtrip's own done flag.
    static void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

    // Listeners name the events of the versions bound; newer headers add members left null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};
    static constexpr xdg_wm_base_listener kWmBaseListener = {Ping};
    static constexpr wl_seat_listener kSeatListener = {Capabilities, SeatName};
    static constexpr wl_output_listener kOutputListener = {
        .geometry = OutputGeometry, .mode = OutputMode, .done = OutputDone, .scale = OutputScale};
    static constexpr zxdg_output_v1_listener kXdgOutputListener = {XdgPosition, XdgSize, XdgDone,
                                                                   XdgText, XdgText};
    static constexpr wl_callback_listener kSyncListener = {SyncDone};
#pragma GCC diagnostic pop
};

WaylandConnection::WaylandConnection(const char* name, int timeoutMs) {
    // A null name lets libwayland choose the display from the environment.
    display_ = wl_display_connect(name);
    if (!display_) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &WaylandConnectionEvents::kRegistryListener, this);
    // Globals first, then what the new objects send (seat capabilities, outputs).
    if (!Roundtrip(timeoutMs) || !Roundtrip(timeoutMs) || !compositor_ || !shm_) {
        lost_ = true;
        return;
    }
    started_ = true;
}

WaylandConnection::~WaylandConnection() {
    // Nothing was created when the display could not be reached.
    if (!display_) return;
    for (auto& o : outputs_) {
        if (o->XdgOutput) zxdg_output_v1_destroy(o->XdgOutput);
        wl_output_destroy(o->Output);
    }
    if (relativePointer_) zwp_relative_pointer_manager_v1_destroy(relativePointer_);
    if (fractionalScale_) wp_fractional_scale_manager_v1_destroy(fractionalScale_);
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (outputManager_) zxdg_output_manager_v1_destroy(outputManager_);
    if (layerShell_) {
        // Version 3 added a destroy request; older layer shells are freed on the client side only.
        if (layerShellVersion_ >= 3)
            zwlr_layer_shell_v1_destroy(layerShell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
    if (wmBase_) xdg_wm_base_destroy(wmBase_);
    if (seat_) wl_seat_destroy(seat_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

std::string WaylandConnection::LostReason() const {
    // Without a display no socket existed, so the other checks do not apply.
    if (!display_) return "no Wayland compositor could be reached";
    const int error = wl_display_get_error(display_);
    // EPROTO means a protocol error; the interface name and code are added, with "?" when the
    // interface is unknown.
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return std::string("the compositor refused a request (") +
               (interface ? interface->name : "?") + " error " + std::to_string(code) + ")";
    }
    if (error != 0)
        return std::string("the connection to the compositor failed: ") + strerror(error);
    // No error on the display is taken to mean a roundtrip timed out.
    return "the compositor did not answer in time";
}

int WaylandConnection::Fd() const {
    // -1 when no display was reached.
    return display_ ? wl_display_get_fd(display_) : -1;
}

const WaylandOutput* WaylandConnection::FindOutput(const wl_output* output) const {
    for (const auto& o : outputs_)
        if (o->Output == output) return o.get();
    return nullptr;
}

// Outputs are bound at most at version 3; the WaylandOutput is the listener's data and does not
// move inside its unique_ptr.
void WaylandConnection::AddOutput(uint32_t name, uint32_t version) {
    auto o = std::make_unique<WaylandOutput>();
    o->Connection = this;
    o->Name = name;
    o->Output = static_cast<wl_output*>(
        wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o->Output, &WaylandConnectionEvents::kOutputListener, o.get());
    WatchXdgOutput(*o);
    outputs_.push_back(std::move(o));
}

void WaylandConnection::WatchXdgOutput(WaylandOutput& output) {
    // Waits for the output manager, and never asks twice for one output.
    if (!outputManager_ || output.XdgOutput) return;
    output.XdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager_, output.Output);
    zxdg_output_v1_add_listener(output.XdgOutput, &WaylandConnectionEvents::kXdgOutputListener,
                                &output);
}

void WaylandConnection::NotifyOutputs() {
    // Silent until the constructor has finished.
    if (started_ && OutputsChanged) OutputsChanged();
}

void WaylandConnection::CheckError() {
    // Reports a display error only once; later calls return early.
    if (lost_ || !display_ || wl_display_get_error(display_) == 0) return;
    lost_ = true;
    if (ConnectionLost) ConnectionLost();
}

// Sends a sync request and reads events until it answers, the time is up or the display fails.
bool WaylandConnection::Roundtrip(int timeoutMs) {
    if (!display_ || lost_) return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &WaylandConnectionEvents::kSyncListener, &done);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done) {
        // prepare_read fails while events are queued, so those are dispatched first; a dispatch
        // error leaves this loop and is caught just below.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) break;
        // A prepared read must be cancelled before leaving.
        if (done || wl_display_get_error(display_) != 0) {
            wl_display_cancel_read(display_);
            break;
        }
        // EAGAIN means the socket buffer is full; the rest is sent later, so the wait goes on.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        // No time left counts as a timeout without polling.
        const int ready = left > 0 ? poll(&p, 1, int(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display_);
            // An interrupted poll tries again with the time still left.
            if (ready < 0 && errno == EINTR) continue;
            break;
        }
        if (wl_display_read_events(display_) < 0) break;
        // Events read here may include the sync answer, which sets done.
        wl_display_dispatch_pending(display_);
    }
    // Destroyed even when unanswered, so a late reply finds no listener.
    wl_callback_destroy(callback);
    CheckError();
    // False on a timeout as well as on a lost connection.
    return done && !lost_;
}

// Called when the fd is readable; when events are already queued, it dispatches them instead of
// reading.
void WaylandConnection::ReadAndDispatch() {
    if (!display_ || lost_) return;
    if (wl_display_prepare_read(display_) == 0) {
        // Readable, so this does not block.
        if (wl_display_read_events(display_) < 0) {
            CheckError();
            // A failed read counts as lost even when the display records no error.
            if (!lost_) {
                lost_ = true;
                if (ConnectionLost) ConnectionLost();
            }
            return;
        }
    }
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    CheckError();
}

void WaylandConnection::DispatchPendingAndFlush() {
    if (!display_ || lost_) return;
    wl_display_dispatch_pending(display_);
    // A full socket buffer (EAGAIN) is sent at the next wake-up.
    wl_display_flush(display_);
    CheckError();
}

} // namespace vantorel
