/*
 * Shows the client's window on a Wayland compositor through a connection of its own, as a
 * layer-shell surface when the mode asks for a dock, desktop or other special layer and as an xdg
 * toplevel otherwise. WaylandHostEvents holds the static listeners that route compositor events
 * back into the host's private state. Present gathers damage and calls Draw, which copies only the
 * changed rectangles into a free shared-memory buffer and waits for the frame callback before
 * committing again. Positions and sizes kept for the client are in device ("client") pixels, while
 * the compositor speaks in logical pixels, so scale_ converts between them both ways. Pointer and
 * keyboard input, window drags, cursor images, the desktop portal's shortcuts and the usable-area
 * probe all work through the same state.
 */
#include "desktop/WaylandHost.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QStyleHints>

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

#include "client/HotKeyText.h"
#include "client/InstanceChannel.h"
#include "client/WindowGeometry.h"
#include "desktop/WaylandProtocols.h"
#include "graphics/Bitmap32.h"
#include "graphics/Font.h"
#include "inputs/KeyName.h"

namespace vantorel {

namespace {

// Device pixels to logical pixels, rounded up so the logical size always covers every device
// pixel. The epsilon keeps exact quotients from rounding up on floating error: 300 at 1.5 gives
// 200, not 201, while 301 at 1.5 gives 201.
int Logical(int devicePixels, double scale) {
    return int(std::ceil(devicePixels / scale - 1e-6));
}

} // namespace

// Every callback's data is the WaylandHost passed when the listener was added; being a friend,
// this struct reaches the host's private members directly.
struct WaylandHostEvents {
    // The surface.
    static void Enter(void* data, wl_surface*, wl_output* output) {
        // The surface now shows on this output, so the scale may have to follow the highest scale
        // among the outputs entered.
        auto* h = static_cast<WaylandHost*>(data);
        h->entered_.push_back(output);
        h->UpdateSurfaceScale();
    }
    static void Leave(void* data, wl_surface*, wl_output* output) {
        auto* h = static_cast<WaylandHost*>(data);
        // An output the surface left no longer counts toward its scale; when none remains,
        // UpdateSurfaceScale falls back to the layer's output.
        std::erase(h->entered_, output);
        h->UpdateSurfaceScale();
    }
    static void FrameDone(void* data, wl_callback* callback, uint32_t) {
        auto* h = static_cast<WaylandHost*>(data);
        // A frame callback fires once, so it is destroyed here, and clearing frameCallback_ lets
        // Draw commit again; a Present that came while waiting set dirty_.
        wl_callback_destroy(callback);
        h->frameCallback_ = nullptr;
        if (h->dirty_) h->Draw();
    }
    static void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
        auto* h = static_cast<WaylandHost*>(data);
        // The protocol sends the scale as a numerator over 120: 180 gives 1.5, 120 gives 1.0. A
        // nonzero preference also stops UpdateSurfaceScale from applying the integer output scale.
        h->preferredScale_ = scale / 120.0;
        h->UpdateScale(h->preferredScale_);
    }

    // Layer surface.
    static void LayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial,
                               uint32_t, uint32_t) {
        auto* h = static_cast<WaylandHost*>(data);
        // The ack goes out before Configured draws, so the buffer committed there answers this
        // configure.
        zwlr_layer_surface_v1_ack_configure(surface, serial);
        h->Configured();
    }
    static void LayerClosed(void* data, zwlr_layer_surface_v1*) {
        auto* h = static_cast<WaylandHost*>(data);
        // Closed before it was ever configured: the compositor refuses this place or size, and
        // making the same surface again would only be refused again, at once and for ever.
        const bool refused = !h->configured_;
        // Unmap clears configured_ and the surface, so refused has to be read first.
        h->Unmap();
        if (refused) {
            std::fprintf(stderr,
                         "vantorel: the compositor closed the window at %d,%d (%dx%d); it stays "
                         "hidden until the mode or position changes\n",
                         h->pos_.X, h->pos_.Y, h->size_.Width, h->size_.Height);
            // RetryRefusedMap clears this once SetGeometry, MoveWindow or ApplyModeHints gives a
            // new place or mode while no surface exists.
            h->refusedMap_ = true;
            return;
        }
        // The output went: show the window again where the compositor puts it.
        if (h->visible_) h->Map();
    }

    // xdg toplevel.
    static void XdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
        auto* h = static_cast<WaylandHost*>(data);
        xdg_surface_ack_configure(surface, serial);
        h->Configured();
    }
    // The toplevel's size is the buffer's own, so the size the compositor suggests is ignored.
    static void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
    static void ToplevelClose(void* data, xdg_toplevel*) {
        auto* h = static_cast<WaylandHost*>(data);
        // The compositor asks the window to close; the client decides, and nothing is sent once
        // the host is closed.
        if (!h->closed_) h->client_->RequestClose();
    }

    // The probe of the usable area.
    static void ProbeConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial,
                               uint32_t width, uint32_t height) {
        auto* h = static_cast<WaylandHost*>(data);
        // The probe is never mapped; its configured size is the area the other surfaces' exclusive
        // zones leave on the first output, kept in logical pixels for WorkAreaAt.
        zwlr_layer_surface_v1_ack_configure(surface, serial);
        h->usable_ = {int(width), int(height)};
    }
    static void ProbeClosed(void* data, zwlr_layer_surface_v1*) {
        auto* h = static_cast<WaylandHost*>(data);
        // An empty usable_ makes WorkAreaAt return the output's whole rectangle.
        h->usable_ = {};
    }

    // Pointer.
    static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        auto* h = static_cast<WaylandHost*>(data);
        // The pointer may enter other surfaces of this connection, the probe or the cursor among
        // them; only the window's surface counts.
        if (surface != h->surface_) return;
        // SetPointerCursor needs the serial of this enter for wl_pointer_set_cursor.
        h->enterSerial_ = serial;
        h->pointerInside_ = true;
        h->pointerX_ = wl_fixed_to_double(x);
        h->pointerY_ = wl_fixed_to_double(y);
        h->SetPointerCursor();
        if (!h->closed_) h->client_->OnMouseEnter();
    }
    static void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
        auto* h = static_cast<WaylandHost*>(data);
        if (!h->pointerInside_) return;
        h->pointerInside_ = false;
        // Surface-local coordinates mean nothing once the pointer is outside, so the last position
        // in screen pixels is kept for CursorPosition to return.
        h->lastCursor_ = h->CursorPosition();
        if (!h->closed_) h->client_->OnMouseLeave();
    }
    static void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* h = static_cast<WaylandHost*>(data);
        if (!h->pointerInside_) return;
        h->pointerX_ = wl_fixed_to_double(x);
        h->pointerY_ = wl_fixed_to_double(y);
        // Surface-local logical coordinates become screen (client) pixels here, by the pointer
        // offset times scale_ added to pos_.
        const ScreenPoint at = h->CursorPosition();
        if (h->dragging_) {
            // Without distances: the coordinates taken to refer to where the surface is now.
            if (!h->relative_) h->DragTo(at.X, at.Y);
            return;
        }
        // The client gets coordinates relative to the window's top-left, in client pixels.
        if (!h->closed_) h->client_->OnMouseMove(at.X - h->pos_.X, at.Y - h->pos_.Y);
    }
    static void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t time,
                              uint32_t button, uint32_t state) {
        static_cast<WaylandHost*>(data)->OnPointerButton(serial, time, button,
                                                         state == WL_POINTER_BUTTON_STATE_PRESSED);
    }
    static void PointerAxis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
        auto* h = static_cast<WaylandHost*>(data);
        // Only vertical wheel motion is passed on, and only as a direction; horizontal scrolling
        // and zero steps are dropped.
        if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || value == 0 || !h->pointerInside_ ||
            h->closed_)
            return;
        // Negative is away from the user, as a wheel turned up.
        h->client_->OnWheel(value < 0);
    }
    static void RelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t,
                               wl_fixed_t dx, wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
        auto* h = static_cast<WaylandHost*>(data);
        // Relative motion keeps coming while the surface moves under the pointer, so the drag
        // follows the pointer's travel rather than surface-local coordinates that shift with each
        // move.
        if (!h->dragging_) return;
        // The deltas are logical and dragX_/dragY_ are in client pixels, so they are multiplied by
        // scale_: a dx of 3 at scale 2 moves the drag point 6 pixels.
        h->DragTo(h->dragX_ + wl_fixed_to_double(dx) * h->scale_,
                  h->dragY_ + wl_fixed_to_double(dy) * h->scale_);
    }
    // Events with no work here still need an entry, since libwayland calls every listener member
    // for the events of the bound version.
    static void PointerFrame(void*, wl_pointer*) {}
    static void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
    static void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
    static void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

    // Keyboard.
    static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* h = static_cast<WaylandHost*>(data);
        // The fd is the client's to close on every path, this one included; only XKB text maps are
        // understood.
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
            close(fd);
            return;
        }
        // A private read-only mapping of the keymap the compositor sent; the fd can go as soon as
        // the mapping exists.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (text == MAP_FAILED) return;
        // strnlen stops at the terminating NUL inside the mapping, so the length never runs past
        // size.
        xkb_keymap* keymap = xkb_keymap_new_from_buffer(
            h->xkb_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        if (!keymap) return;
        // A new keymap replaces the old one only after it compiled; the state is made anew from
        // it, so modifiers start cleared until the next Modifiers event.
        if (h->keyState_) xkb_state_unref(h->keyState_);
        if (h->keymap_) xkb_keymap_unref(h->keymap_);
        h->keymap_ = keymap;
        h->keyState_ = xkb_state_new(keymap);
    }
    static void KeyEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void KeyLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        // Only presses reach the client; releases are ignored, and repeat info is not used, so
        // holding a key sends a single press.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<WaylandHost*>(data)->OnKey(key);
    }
    static void Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group) {
        auto* h = static_cast<WaylandHost*>(data);
        // Without a keymap there is no state, and modifier masks that come before one are dropped.
        if (h->keyState_)
            xkb_state_update_mask(h->keyState_, depressed, latched, locked, 0, 0, group);
    }
    static void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

    // Listeners name the events of the versions bound; newer headers add members left null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    static constexpr wl_surface_listener kSurface = {Enter, Leave};
    // Each listener lists its members in the protocol's event order, so the positional
    // initialisers must keep that order.
    static constexpr wl_callback_listener kFrame = {FrameDone};
    static constexpr wp_fractional_scale_v1_listener kFraction = {PreferredScale};
    static constexpr zwlr_layer_surface_v1_listener kLayer = {LayerConfigure, LayerClosed};
    // The probe shares the layer-surface interface but has its own handlers, so its configures
    // never reach Configured or Draw.
    static constexpr zwlr_layer_surface_v1_listener kProbe = {ProbeConfigure, ProbeClosed};
    static constexpr xdg_surface_listener kXdgSurface = {XdgConfigure};
    static constexpr xdg_toplevel_listener kToplevel = {.configure = ToplevelConfigure,
                                                        .close = ToplevelClose};
    static constexpr wl_pointer_listener kPointer = {.enter = PointerEnter,
                                                     .leave = PointerLeave,
                                                     .motion = PointerMotion,
                                                     .button = PointerButton,
                                                     .axis = PointerAxis,
                                                     .frame = PointerFrame,
                                                     .axis_source = PointerAxisSource,
                                                     .axis_stop = PointerAxisStop,
                                                     .axis_discrete = PointerAxisDiscrete};
    static constexpr zwp_relative_pointer_v1_listener kRelative = {RelativeMotion};
    static constexpr wl_keyboard_listener kKeyboard = {Keymap, KeyEnter,  KeyLeave,
                                                       Key,    Modifiers, RepeatInfo};
#pragma GCC diagnostic pop
};

// Construction order matters: the buffers need the connection's shm, and the scale has to be set
// before the first cursor or layout uses it.
WaylandHost::WaylandHost(const std::string& instanceName,
                         std::unique_ptr<WaylandConnection> connection)
    : QtHostBase(instanceName), wl_(std::move(connection)), places_(InstanceChannel::Folder()) {
    // When the compositor releases a buffer, a frame that found none free (dirty_ with no callback
    // pending) is drawn at once.
    buffers_ = std::make_unique<WaylandBuffers>(wl_->Shm());
    buffers_->Released = [this] {
        if (dirty_ && !frameCallback_) Draw();
    };
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Until the surface is on an output, the first output's scale stands.
    if (!wl_->Outputs().empty()) scale_ = wl_->Outputs().front()->Scale;
    // Outputs came, went or changed scale: the surface's scale is recomputed before the client's
    // modes refit the window to the screens.
    wl_->OutputsChanged = [this] {
        UpdateSurfaceScale();
        if (!closed_) client_->Modes.OnScreensChanged();
    };
    wl_->SeatChanged = [this] { SeatChanged(); };
    // After loss the descriptor stays readable for good, so the notifier is disabled to keep it
    // from firing in a loop.
    wl_->ConnectionLost = [this] {
        fprintf(stderr, "vantorel: %s; the client closes.\n", wl_->LostReason().c_str());
        if (notifier_) notifier_->setEnabled(false);
        if (!closed_) client_->RequestClose();
    };
    // The capabilities were read during the connection's first roundtrip, and no SeatChanged
    // callback comes for them, so pointer and keyboard are made here.
    SeatChanged();
    // Wakes ReadAndDispatch whenever the compositor has sent something; it never blocks.
    notifier_ = std::make_unique<QSocketNotifier>(wl_->Fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                     [this] { wl_->ReadAndDispatch(); });
    // Requests made from timers and Qt's own events go out before the loop waits.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { wl_->DispatchPendingAndFlush(); });
    // A layer surface needs the usable area before WorkAreaAt can trust it; the probe's roundtrip
    // fills usable_ before the constructor returns.
    ProbeUsableArea();
    // Hot keys: the compositor grabs no keys for clients; the desktop portal binds them once a
    // config that has some is open.
    CreateTray();
}

// Each config brings its own shortcuts; the portal is started only when a config asks for some,
// and one already running rebinds at once.
void WaylandHost::ConfigOpened() {
    portalBindings_ = PortalBindings(client_->Project);
    if (portal_)
        BindPortal();
    else if (!portalBindings_.empty())
        StartPortal();
}

void WaylandHost::ConfigClosing() {
    // Clearing frameScale_ makes Draw and UpdateScale treat the next layout as drawn at scale_.
    frameScale_ = 0; // the next layout is loaded at the current scale
    portalBindings_.clear();
    // A null callback with no bindings leaves the portal with no shortcuts while no config is
    // open.
    if (portal_) portal_->Bind({}, nullptr);
}

void WaylandHost::StartPortal() {
    // Only one start ever runs; a call while it runs returns, and the posted handler binds
    // whatever portalBindings_ holds by then.
    if (portalStart_.joinable()) return; // binds what is wanted once it is up
    portalStart_ = std::thread([this] {
        // The portal is built on its own thread; the result goes back to this object through Post,
        // so portal_ and the notifier are set only there.
        auto portal = std::make_shared<PortalShortcuts>();
        Post([this, portal] {
            // With no portal on the desktop, hot keys stay unbound; the report is made once, and
            // portal_ stays null, so later configs only call StartPortal again.
            if (!portal->Offered()) {
                ReportPortalMissingOnce(std::cerr, portal->Why());
                return;
            }
            portal_ = portal;
            portalNotifier_ =
                std::make_unique<QSocketNotifier>(portal_->Fd(), QSocketNotifier::Read);
            QObject::connect(portalNotifier_.get(), &QSocketNotifier::activated, this,
                             [this] { portal_->Dispatch(); });
            BindPortal();
        });
    });
}

void WaylandHost::BindPortal() {
    if (portalBindings_.empty()) {
        portal_->Bind({}, nullptr);
        return;
    }
    // The callback receives the id of the shortcut the portal reports and maps it back to the
    // config's actions.
    portal_->Bind(portalBindings_, [this](const std::string& id) {
        if (closed_) return;
        // Every action of the shortcut, in order, once the client is free.
        for (int index : PortalActions(client_->Project, id))
            client_->Defer([this, index] {
                // Each action runs through the client's queue in turn; an action that quits ends
                // the process with the stdio buffers flushed.
                RunHotKeyAction(index, *client_, *messages_, [] {
                    // At once: no fade, no saving.
                    fflush(nullptr);
                    std::_Exit(0);
                });
            });
    });
}

WaylandHost::~WaylandHost() {
    // The portal's start posts to this object; it must be over before the object goes.
    if (portalStart_.joinable()) portalStart_.join();
    // The portal's notifier goes before the portal, whose descriptor it watches.
    portalNotifier_.reset();
    portal_.reset();
    // The client goes before the surfaces, so none of its callbacks run on a host that is half
    // torn down.
    ReleaseClient();
    // Counts kept by Present and Draw, printed only when the environment variable is set.
    if (getenv("VANTOREL_PRESENT_STATS"))
        fprintf(stderr,
                "vantorel: %llu frames presented, %llu commits with a buffer, %llu without, "
                "%llu damaged rectangles, %llu pixel bytes (Wayland shared memory, %zu buffers)\n",
                (unsigned long long)stats_.Presents, (unsigned long long)stats_.Commits,
                (unsigned long long)stats_.StateCommits, (unsigned long long)stats_.DamageRects,
                (unsigned long long)stats_.PixelBytes, buffers_->Count());
    // Unmap destroys the role objects before the surface, and all of them before the pointer,
    // keyboard and connection they depend on.
    Unmap();
    if (probe_) zwlr_layer_surface_v1_destroy(probe_);
    if (probeSurface_) wl_surface_destroy(probeSurface_);
    if (relative_) zwp_relative_pointer_v1_destroy(relative_);
    if (pointer_) wl_pointer_release(pointer_);
    if (keyboard_) wl_keyboard_release(keyboard_);
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    buffers_.reset();
    notifier_.reset();
    // The connection goes last: every proxy above belongs to its display.
    wl_.reset();
}

int WaylandHost::ScaledDpi() const {
    // 96 times the scale: 1.25 gives 120, 2 gives 192.
    return int(std::lround(96 * scale_));
}

void WaylandHost::FlushDisplay() {
    // Requests made outside the event loop are sent now instead of waiting for aboutToBlock.
    if (wl_->Connected()) wl_display_flush(wl_->Display());
}

void WaylandHost::SeatChanged() {
    const uint32_t caps = wl_->SeatCapabilities();
    const bool wantPointer = caps & WL_SEAT_CAPABILITY_POINTER;
    const bool wantKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    // Objects follow the capabilities both ways: made when a capability appears and released when
    // it goes, so a seat that loses its pointer leaves no stale proxy behind.
    if (wantPointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(wl_->Seat());
        wl_pointer_add_listener(pointer_, &WaylandHostEvents::kPointer, this);
        // Relative motion exists only together with a pointer; without the manager a drag follows
        // the absolute motion events instead.
        if (wl_->RelativePointer()) {
            relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(wl_->RelativePointer(),
                                                                             pointer_);
            zwp_relative_pointer_v1_add_listener(relative_, &WaylandHostEvents::kRelative, this);
        }
    } else if (!wantPointer && pointer_) {
        if (relative_) zwp_relative_pointer_v1_destroy(relative_);
        relative_ = nullptr;
        wl_pointer_release(pointer_);
        pointer_ = nullptr;
    }
    if (wantKeyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(wl_->Seat());
        wl_keyboard_add_listener(keyboard_, &WaylandHostEvents::kKeyboard, this);
    } else if (!wantKeyboard && keyboard_) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
}

bool WaylandHost::WantLayer() const {
    if (!wl_->LayerShell()) return false;
    // Without layer shell every window is a toplevel; with it, anything but a plain normal window
    // needs a layer surface.
    return !(hints_.Kind == WindowKind::Normal && hints_.Layer == WindowLayer::Normal);
}

const WaylandOutput* WaylandHost::OutputAt(ScreenPoint point) const {
    const WaylandOutput* best = nullptr;
    std::vector<ScreenRect> rects;
    // Rectangles in client pixels, so NearestMonitor compares them with the point in the same
    // units.
    for (const auto& o : wl_->Outputs()) rects.push_back(ClientRect(*o));
    if (rects.empty()) return nullptr;
    const ScreenRect nearest = NearestMonitor(point, rects);
    // The output is found again by its rectangle; when two give the same one, the last wins.
    for (const auto& o : wl_->Outputs())
        if (ClientRect(*o) == nearest) best = o.get();
    // Falls back to the first output when no rectangle matches.
    return best ? best : wl_->Outputs().front().get();
}

ScreenRect WaylandHost::ClientRect(const WaylandOutput& o) const {
    // Each edge is scaled and rounded on its own, so adjacent outputs share their edges exactly:
    // an output at logical X 1920 and 1280 wide spans 2880 to 4800 at 1.5.
    const auto c = [this](int v) { return int(std::lround(v * scale_)); };
    return {c(o.X), c(o.Y), c(o.X + o.Width), c(o.Y + o.Height)};
}

void WaylandHost::Map() {
    // A surface already there, a closed host or a lost connection makes no surface.
    if (surface_ || closed_ || !wl_->Connected()) return;
    surface_ = wl_compositor_create_surface(wl_->Compositor());
    wl_surface_add_listener(surface_, &WaylandHostEvents::kSurface, this);
    // The fractional-scale object is asked for only with a viewport, since a fractional size can
    // be shown only through its destination.
    if (wl_->Viewporter()) {
        viewport_ = wp_viewporter_get_viewport(wl_->Viewporter(), surface_);
        if (wl_->FractionalScale()) {
            fraction_ = wp_fractional_scale_manager_v1_get_fractional_scale(wl_->FractionalScale(),
                                                                            surface_);
            wp_fractional_scale_v1_add_listener(fraction_, &WaylandHostEvents::kFraction, this);
        }
    }
    if (WantLayer()) {
        // The output is chosen by the window's centre; a null output lets the compositor choose.
        layerOutput_ = OutputAt({pos_.X + size_.Width / 2, pos_.Y + size_.Height / 2});
        layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(
            wl_->LayerShell(), surface_, layerOutput_ ? layerOutput_->Output : nullptr,
            ZWLR_LAYER_SHELL_V1_LAYER_TOP, "vantorel");
        zwlr_layer_surface_v1_add_listener(layerSurface_, &WaylandHostEvents::kLayer, this);
        // Keyboard interactivity on demand needs version 4 of the layer-shell interface; older
        // versions keep their default.
        if (wl_->LayerShellVersion() >= 4)
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                layerSurface_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
        // Size, anchor and margins must be set before the first commit, which the compositor
        // answers with the first configure.
        ApplyLayerState();
    } else if (wl_->WmBase()) {
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wl_->WmBase(), surface_);
        xdg_surface_add_listener(xdgSurface_, &WaylandHostEvents::kXdgSurface, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &WaylandHostEvents::kToplevel, this);
        xdg_toplevel_set_app_id(toplevel_, "vantorel");
        xdg_toplevel_set_title(toplevel_, windowTitle().toUtf8().constData());
    }
    // The input region is surface state, and the first commit carries it too.
    ApplyInputRegion();
    configured_ = false;
    shownSize_ = {};
    // Nothing of the frame is on the new surface yet.
    diff_.Forget();
    // A new surface holds none of the old buffers' contents, so every buffer and the diff must
    // start over.
    buffers_->MarkAllStale();
    // The first commit carries no buffer; the configure that answers it lets the frame go.
    wl_surface_commit(surface_);
    ++stats_.StateCommits;
}

void WaylandHost::Unmap() {
    // The frame pointer refers to the client's bitmap and is not kept across a surface.
    frame_ = nullptr;
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    frameCallback_ = nullptr;
    // The roles go first, then the fractional-scale object and viewport, then the surface they are
    // built on.
    if (layerSurface_) zwlr_layer_surface_v1_destroy(layerSurface_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (fraction_) wp_fractional_scale_v1_destroy(fraction_);
    if (viewport_) wp_viewport_destroy(viewport_);
    if (surface_) wl_surface_destroy(surface_);
    layerSurface_ = nullptr;
    toplevel_ = nullptr;
    xdgSurface_ = nullptr;
    fraction_ = nullptr;
    viewport_ = nullptr;
    surface_ = nullptr;
    layerOutput_ = nullptr;
    configured_ = false;
    entered_.clear();
    // Other clients must stop snapping to a window that is no longer shown.
    places_.Withdraw();
    if (pointerInside_) {
        pointerInside_ = false;
        // The surface is gone, so no leave event will come; the client is told here.
        if (!closed_ && client_) client_->OnMouseLeave();
    }
    // A drag cannot outlast its surface.
    dragging_ = false;
}

void WaylandHost::Remap() {
    // Only a window shown now is made again.
    if (!surface_) return;
    Unmap();
    Map();
}

void WaylandHost::RetryRefusedMap() {
    if (!refusedMap_ || !visible_) return;
    refusedMap_ = false;
    Map();
}

void WaylandHost::Configured() {
    // Only the first configure of each surface publishes the place and forces a draw; later
    // configures draw only what is waiting.
    const bool first = !configured_;
    configured_ = true;
    if (first) PublishPlace();
    if (first || dirty_) Draw();
}

void WaylandHost::SetCaption(const std::string& caption) {
    QtHostBase::SetCaption(caption);
    // Only a toplevel has a title; a layer surface has none to set.
    if (toplevel_) xdg_toplevel_set_title(toplevel_, caption.c_str());
}

void WaylandHost::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // The role follows the mode, which a config load applies after showing the window: the
    // surface is made once the load is over, so it is not made twice.
    if (!visible)
        Unmap();
    else
        Post([this] {
            if (visible_) Map();
        });
    if (tray_) tray_->WindowVisibilityChanged(visible);
}

void WaylandHost::Present(const TBitmap32& frame, int constantAlpha) {
    ++stats_.Presents;
    // The frame pointer is kept for a Draw that must wait for a frame callback or a free buffer.
    frame_ = &frame;
    // Where the frame may differ from the last one drawn. The frame's own damage is gone after
    // this call and a draw may wait for the compositor, so it is gathered here.
    const TBitmap32::TDamageBits* damage = frame.Damage();
    if (!damage) {
        // A frame without damage bits makes the next Draw compare the whole frame.
        damageKnown_ = false;
    } else if (pendingDamage_.size() != damage->size()) {
        // A new size: the comparison looks at all of it anyway.
        pendingDamage_ = *damage;
    } else {
        // Damage of frames not yet drawn accumulates, so a Draw delayed over several Presents
        // misses none of them.
        for (size_t i = 0; i < damage->size(); ++i) pendingDamage_[i] |= (*damage)[i];
    }
    if (constantAlpha != opacity_) {
        // Wayland has no window opacity: the buffers carry it, all of them anew.
        opacity_ = constantAlpha;
        redrawAll_ = true;
    }
    Draw();
}

void WaylandHost::Draw() {
    // Nothing is drawn before the first configure of the current surface or after the client is
    // gone.
    if (!surface_ || !configured_ || !client_) return;
    if (frameCallback_) {
        // The compositor has not shown the last frame yet (or shows nothing now).
        dirty_ = true;
        return;
    }
    // The frame last presented stays as it is until the next Present.
    const TBitmap32& frame = frame_ ? *frame_ : client_->Frame;
    const int width = frame.Width(), height = frame.Height();
    // An empty frame leaves the surface as it was.
    if (width <= 0 || height <= 0) return;
    if (redrawAll_) {
        redrawAll_ = false;
        // A new scale or opacity changes every pixel of the buffers, so everything pending is
        // dropped and compared afresh.
        diff_.Forget();
        buffers_->MarkAllStale();
        carried_.clear();
    }
    // What changed since the last commit: this refresh's changes and those a refresh without
    // a free buffer left behind.
    changed_ = damageKnown_ ? diff_.Compare(frame.Bits(), width, height, pendingDamage_.data(),
                                            pendingDamage_.size())
                            : diff_.Compare(frame.Bits(), width, height);
    // The damage is used up, but its size stays so later Presents can OR into it.
    std::fill(pendingDamage_.begin(), pendingDamage_.end(), 0);
    damageKnown_ = true;
    changed_.insert(changed_.end(), carried_.begin(), carried_.end());
    carried_.clear();
    dirty_ = false;
    // A refresh in which nothing changed sends nothing.
    if (changed_.empty()) return;
    // Without a viewport the buffer scale is a whole number the buffer's size divides by.
    const int n = viewport_ ? 1 : bufferScale_;
    // Rounded up to a multiple of n: width 301 at buffer scale 2 gives 302, so the logical size
    // 151 is a whole number.
    const int bufferWidth = (width + n - 1) / n * n, bufferHeight = (height + n - 1) / n * n;
    // A null result means every buffer is busy or stale past reuse; Released redraws once one
    // comes back.
    WaylandBuffers::Buffer* buffer = buffers_->Acquire(bufferWidth, bufferHeight);
    if (!buffer) {
        // Drawn when one comes back.
        carried_.swap(changed_);
        // Too many carried rectangles become one covering the whole frame.
        if (carried_.size() > WaylandBuffers::kMaxStale) {
            carried_.assign(1, {0, 0, width, height});
        }
        dirty_ = true;
        return;
    }
    const std::vector<TPixelRect>& changed = changed_;
    // Only the changed rectangles are copied, with the opacity applied, into the buffer, which
    // must already hold the rest of the frame from before.
    buffers_->Fill(*buffer, frame.Bits(), width, height, opacity_, changed);
    wl_surface_attach(surface_, buffer->Handle, 0, 0);
    // Busy until the compositor releases it, so Acquire does not hand it out again.
    buffer->Busy = true;
    for (const TPixelRect& r : changed) {
        // Damage in buffer coordinates, so it needs no conversion to logical pixels.
        wl_surface_damage_buffer(surface_, r.Left, r.Top, r.Width(), r.Height());
        stats_.PixelBytes += uint64_t(r.Area()) * 4;
    }
    stats_.DamageRects += changed.size();
    // While a reload for a new scale is pending the frame is still laid out at the old scale;
    // frameScale_ keeps the size shown right until the new layout arrives.
    const double drawn = frameScale_ > 0 ? frameScale_ : scale_;
    // With a viewport, the destination is the logical size: 301 device pixels at 1.5 give 201.
    const ScreenSize logical = viewport_ ? ScreenSize{Logical(width, drawn), Logical(height, drawn)}
                                         : ScreenSize{bufferWidth / n, bufferHeight / n};
    // The size is resent only when it changes; UpdateScale and Map clear shownSize_ to force it.
    if (logical != shownSize_) {
        shownSize_ = logical;
        if (viewport_)
            wp_viewport_set_destination(viewport_, logical.Width, logical.Height);
        else
            wl_surface_set_buffer_scale(surface_, n);
        // A layer surface's set size and margins depend on the size shown, so they are sent again
        // in the same commit.
        if (layerSurface_) ApplyLayerState();
    }
    // Asked for before the commit, so it belongs to this frame; Draw waits on it before the next
    // commit.
    frameCallback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frameCallback_, &WaylandHostEvents::kFrame, this);
    wl_surface_commit(surface_);
    ++stats_.Commits;
}

void WaylandHost::ApplyLayerState() {
    if (!layerSurface_) return;
    const double s = scale_;
    // Client pixels to logical pixels, rounded to nearest: 300 at scale 2 gives 150.
    const auto L = [s](int v) { return int(std::lround(v / s)); };
    // Before the first draw the size comes from size_; at least 1, because a zero size on an axis
    // without both anchors is a protocol error.
    const ScreenSize size = shownSize_.Width > 0
                                ? shownSize_
                                : ScreenSize{std::max(Logical(size_.Width, s), 1),
                                             std::max(Logical(size_.Height, s), 1)};
    uint32_t layer = ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    if (hints_.Kind == WindowKind::Desktop || hints_.Layer == WindowLayer::Below)
        layer = ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    // Before version 2 the layer is fixed when the surface is made, which is why ApplyModeHints
    // remaps instead.
    if (wl_->LayerShellVersion() >= 2) zwlr_layer_surface_v1_set_layer(layerSurface_, layer);
    const WaylandOutput* o = layerOutput_;
    const int ox = o ? o->X : 0, oy = o ? o->Y : 0;
    const int ow = o ? o->Width : 0, oh = o ? o->Height : 0;
    // Margins are relative to the output: pos_ 300,200 at scale 2 on an output at 0,0 of 1920x1080
    // with a 200x100 window gives x 150, y 100, right 1570, bottom 880.
    const int x = L(pos_.X) - ox, y = L(pos_.Y) - oy;
    const int right = ow - x - size.Width, bottom = oh - y - size.Height;
    uint32_t anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
    int zone = 0;
    // Only a dock that reserves a strip on a known output gets an exclusive zone; otherwise the
    // window is anchored top-left and placed by margins.
    const bool reserve = hints_.Kind == WindowKind::Dock && !hints_.Reserved.Empty() && o;
    constexpr uint32_t kTop = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
    constexpr uint32_t kBottom = ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    constexpr uint32_t kLeft = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
    constexpr uint32_t kRight = ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    // A zone counts only on a surface anchored to its edge and both neighbours; the
    // neighbours' margins keep the bar where the client placed it.
    if (reserve) {
        // Edge 1 is the top, 2 the bottom, 3 the left and 4 the right, by the anchors each case
        // sets; any other value keeps the top-left anchor with no zone.
        switch (hints_.ReservedEdge) {
        case 1:
            anchor = kTop | kLeft | kRight;
            // The zone is the reserved strip's thickness, in logical pixels.
            zone = L(hints_.Reserved.Height());
            break;
        case 2:
            anchor = kBottom | kLeft | kRight;
            zone = L(hints_.Reserved.Height());
            break;
        case 3:
            anchor = kLeft | kTop | kBottom;
            zone = L(hints_.Reserved.Width());
            break;
        case 4:
            anchor = kRight | kTop | kBottom;
            zone = L(hints_.Reserved.Width());
            break;
        default:
            break;
        }
    }
    // Along an axis anchored at both ends the margins give the length: compositors differ on
    // where a surface of a set length goes between them (KWin shrinks it by the margins).
    const bool acrossX = (anchor & (kLeft | kRight)) == (kLeft | kRight);
    const bool acrossY = (anchor & (kTop | kBottom)) == (kTop | kBottom);
    // Zero along an axis anchored at both ends lets the compositor stretch the surface there, with
    // the margins below setting its length.
    zwlr_layer_surface_v1_set_size(layerSurface_, acrossX ? 0 : uint32_t(size.Width),
                                   acrossY ? 0 : uint32_t(size.Height));
    zwlr_layer_surface_v1_set_anchor(layerSurface_, anchor);
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, zone);
    // A margin is sent only for an anchored edge, since the others are ignored; the order is top,
    // right, bottom, left.
    zwlr_layer_surface_v1_set_margin(layerSurface_, (anchor & kTop) ? y : 0,
                                     (anchor & kRight) ? right : 0, (anchor & kBottom) ? bottom : 0,
                                     (anchor & kLeft) ? x : 0);
}

void WaylandHost::ApplyInputRegion() {
    if (!surface_) return;
    if (hints_.ClickThrough) {
        // An empty region: every click goes to what is below.
        wl_region* region = wl_compositor_create_region(wl_->Compositor());
        wl_surface_set_input_region(surface_, region);
        // The surface holds its own copy of the region, so it can be destroyed once set.
        wl_region_destroy(region);
    } else {
        // A null region restores the default, in which the whole surface takes input.
        wl_surface_set_input_region(surface_, nullptr);
    }
}

void WaylandHost::CommitState() {
    // Before the first configure, a commit would not carry the new state to a role that can be
    // configured.
    if (!surface_ || !configured_) return;
    wl_surface_commit(surface_);
    ++stats_.StateCommits;
}

void WaylandHost::ApplyModeHints(const WindowModeHints& hints) {
    const bool wasLayer = WantLayer();
    // Whether the window moves between the top and bottom layers, compared before hints_ is
    // overwritten.
    const bool layerChanged =
        (hints.Kind == WindowKind::Desktop || hints.Layer == WindowLayer::Below) !=
        (hints_.Kind == WindowKind::Desktop || hints_.Layer == WindowLayer::Below);
    hints_ = hints;
    // With no surface the new hints are used by the next Map; a refused map is tried again since
    // the mode changed.
    if (!surface_) {
        RetryRefusedMap();
        return;
    }
    // A surface keeps its role: between a toplevel and a layer it is made anew, as it is for
    // another layer where the compositor cannot move it.
    if (WantLayer() != wasLayer ||
        (layerChanged && layerSurface_ && wl_->LayerShellVersion() < 2)) {
        Remap();
        return;
    }
    ApplyLayerState();
    ApplyInputRegion();
    // The new layer state and input region take effect only with this commit.
    CommitState();
}

void WaylandHost::SetGeometry(int left, int top, int width, int height) {
    // Sizes below 1 become 1, so the layer surface's size stays valid.
    size_ = {std::max(width, 1), std::max(height, 1)};
    MoveWindow(left, top);
    PublishPlace();
}

void WaylandHost::MoveWindow(int left, int top) {
    // An unchanged position sends nothing, so a drag that does not move commits nothing.
    if (pos_ == ScreenPoint{left, top}) return;
    pos_ = {left, top};
    // A new position may be one the compositor accepts, so a refused map is tried again.
    if (!surface_) RetryRefusedMap();
    if (!layerSurface_) return; // a toplevel's place is the compositor's
    // The layer state is resent with the new margins; only the position changed, so no remap is
    // needed.
    ApplyLayerState();
    CommitState();
    PublishPlace();
}

void WaylandHost::PublishPlace() {
    // Once the current event is over: a drag or a slide moves the window many times.
    if (publishPending_ || dragging_) return;
    publishPending_ = true;
    Post([this] {
        publishPending_ = false;
        // Read at publish time, so the place sent is the latest; a toplevel's place is unknown
        // here and never published.
        if (layerSurface_ && !dragging_)
            places_.Publish({pos_.X, pos_.Y, pos_.X + size_.Width, pos_.Y + size_.Height});
    });
}

std::vector<ScreenRect> WaylandHost::OtherClients() const {
    // During a drag the snapshot taken at its start is used, so the rectangles to snap to stay
    // fixed.
    return dragging_ ? dragOthers_ : places_.Others();
}

ScreenPoint WaylandHost::CursorPosition() const {
    if (!pointerInside_) return lastCursor_;
    // Surface-local logical coordinates times scale_, added to the window's position in client
    // pixels.
    return {pos_.X + int(std::lround(pointerX_ * scale_)),
            pos_.Y + int(std::lround(pointerY_ * scale_))};
}

void WaylandHost::BeginWindowDrag(ScreenPoint pressed) {
    if (toplevel_) {
        // The compositor moves a toplevel itself; its place is not ours to know.
        if (wl_->Seat()) xdg_toplevel_move(toplevel_, wl_->Seat(), buttonSerial_);
        // No end of the compositor's move is reported, so the drag ends for the client right after
        // it begins.
        Post([this] { client_->OnWindowDragEnd(); });
        return;
    }
    // Only when snapping is on are other clients' places taken; otherwise the snapshot is empty.
    dragOthers_ = client_->Settings.SnapToClients ? places_.Others() : std::vector<ScreenRect>{};
    dragging_ = true;
    // The offset of the press inside the window keeps the window under the pointer at the same
    // spot while it moves.
    dragOffset_ = {pressed.X - pos_.X, pressed.Y - pos_.Y};
    // The drag may begin a motion after the press: from where the pointer is now.
    const ScreenPoint now = pointerInside_ ? CursorPosition() : pressed;
    dragX_ = now.X;
    dragY_ = now.Y;
}

void WaylandHost::DragTo(double x, double y) {
    // Kept unrounded in client pixels, so relative deltas add up without losing fractions.
    dragX_ = x;
    dragY_ = y;
    const ScreenPoint to{int(std::lround(x)) - dragOffset_.X, int(std::lround(y)) - dragOffset_.Y};
    // The client's modes may snap or clamp the position before the move.
    const ScreenPoint snapped = client_->Modes.ProposePosition(to);
    MoveWindow(snapped.X, snapped.Y);
}

void WaylandHost::OnPointerButton(uint32_t serial, uint32_t time, uint32_t button, bool pressed) {
    // Presses outside the window or after close are dropped.
    if (!pointerInside_ || closed_) return;
    MouseButton b;
    switch (button) {
    case BTN_LEFT:
        b = MouseButton::Left;
        break;
    case BTN_RIGHT:
        b = MouseButton::Right;
        break;
    case BTN_MIDDLE:
        b = MouseButton::Middle;
        break;
    default:
        return;
    }
    const ScreenPoint at = CursorPosition();
    const int x = at.X - pos_.X, y = at.Y - pos_.Y;
    if (!pressed) {
        // Ending a drag publishes the final place, which PublishPlace skipped while dragging_ was
        // set.
        if (dragging_ && button == BTN_LEFT) {
            dragging_ = false;
            PublishPlace();
            client_->OnWindowDragEnd();
            return;
        }
        client_->OnMouseRelease(b, x, y);
        return;
    }
    // Kept for BeginWindowDrag, which may start a toplevel move from this press.
    buttonSerial_ = serial;
    // A second press soon after the first and near it is a double click, as Qt makes one.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // Unsigned subtraction stays right across wraparound of the millisecond clock; the distance is
    // in client pixels on each axis.
    const bool doubleClick =
        button == lastPressButton_ && time - lastPressTime_ <= uint32_t(interval) &&
        std::abs(at.X - lastPressAt_.X) <= distance && std::abs(at.Y - lastPressAt_.Y) <= distance;
    if (doubleClick) {
        // Cleared so a third quick press starts over instead of making a second double click.
        lastPressButton_ = 0;
        client_->OnDoubleClick(b);
        return;
    }
    lastPressButton_ = button;
    lastPressTime_ = time;
    lastPressAt_ = at;
    // The press is passed on with window-relative coordinates; a press that made a double click
    // sends only OnDoubleClick.
    client_->OnMousePress(b, x, y);
}

void WaylandHost::OnKey(uint32_t key) {
    if (!keyState_ || closed_) return;
    // Evdev codes are 8 below the keymap's.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keyState_, code);
    char text[64] = {};
    // The text the key makes under the current modifiers; the buffer is zeroed, so a key with no
    // text gives an empty string.
    xkb_state_key_get_utf8(keyState_, code, text, sizeof text);
    const auto active = [this](const char* name) {
        return xkb_state_mod_name_is_active(keyState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    // The key's name comes from the keysym, translated to a virtual key, and from its text.
    const std::string name = KeyName(VirtualKeyFromKeysym(sym), text);
    client_->OnKey(KeyEventText(active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_CTRL),
                                active(XKB_MOD_NAME_ALT), name));
}

void WaylandHost::SetHandCursor(bool hand) {
    if (hand == hand_) return;
    hand_ = hand;
    // A cursor is set only while the pointer is inside, since setting it needs the current enter
    // serial.
    if (pointerInside_) SetPointerCursor();
}

void WaylandHost::SetPointerCursor() {
    if (!pointer_) return;
    // The theme is loaded at the device size, 24 logical pixels times the scale; UpdateScale
    // destroys it so the next call loads the new size.
    const int size = int(std::lround(24 * scale_));
    if (!cursorTheme_) cursorTheme_ = wl_cursor_theme_load(nullptr, size, wl_->Shm());
    if (!cursorTheme_) return;
    static const char* const kHand[] = {"pointer", "hand2", "hand1", "left_ptr"};
    static const char* const kArrow[] = {"default", "left_ptr"};
    wl_cursor* cursor = nullptr;
    // The first name the theme has, from the list for the wanted shape; the last name of each list
    // is a common fallback.
    for (const char* name :
         hand_ ? std::span<const char* const>(kHand) : std::span<const char* const>(kArrow))
        if ((cursor = wl_cursor_theme_get_cursor(cursorTheme_, name))) break;
    if (!cursor || cursor->image_count == 0) return;
    wl_cursor_image* image = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(wl_->Compositor());
    // The buffer scale must be whole, so the scale is rounded and is at least 1; the hotspot is
    // given in surface coordinates, hence divided by n.
    const int n = std::max(1, int(std::lround(scale_)));
    wl_surface_set_buffer_scale(cursorSurface_, n);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface_, 0, 0, int32_t(image->width), int32_t(image->height));
    wl_surface_commit(cursorSurface_);
    // The serial of the last enter, without which the compositor ignores the request.
    wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_, int32_t(image->hotspot_x) / n,
                          int32_t(image->hotspot_y) / n);
}

void WaylandHost::UpdateSurfaceScale() {
    int best = 0;
    // The highest integer scale among the outputs the surface is on.
    for (const wl_output* output : entered_)
        if (const WaylandOutput* o = wl_->FindOutput(output)) best = std::max(best, o->Scale);
    // A layer surface shows on its output before any enter event, so that output's scale stands
    // in.
    if (best == 0 && layerOutput_) best = layerOutput_->Scale;
    if (best == 0) return;
    // The buffer scale follows the outputs even when a fractional scale is in use, though Draw
    // uses it only without a viewport.
    bufferScale_ = best;
    // The compositor's fractional preference, where it speaks, wins over the whole number.
    if (preferredScale_ <= 0) UpdateScale(best);
}

void WaylandHost::UpdateScale(double scale) {
    // Nonpositive or unchanged scales do nothing, so repeated enters or preferences cost nothing.
    if (scale <= 0 || std::abs(scale - scale_) < 1e-6) return;
    const double ratio = scale / scale_;
    // The scale the current frame was laid out at, kept until a frame laid out at the new scale
    // arrives.
    if (frameScale_ <= 0) frameScale_ = scale_;
    scale_ = scale;
    // The position is in client pixels, which change with the scale: 1000 at scale 1 becomes 2000
    // at 2, the same logical place.
    pos_ = {int(std::lround(pos_.X * ratio)), int(std::lround(pos_.Y * ratio))};
    shownSize_ = {};
    redrawAll_ = true;
    if (cursorTheme_) {
        wl_cursor_theme_destroy(cursorTheme_);
        cursorTheme_ = nullptr;
    }
    if (closed_) return;
    // Every length of the layout follows the DPI, drawn at the output's device pixels.
    if (DisplayDpi() != ScaledDpi()) {
        SetDisplayDpi(ScaledDpi());
        client_->RequestReload();
    } else {
        frameScale_ = 0;
        Draw();
    }
}

void WaylandHost::ProbeUsableArea() {
    // Only a layer shell can say what area the other surfaces leave free.
    if (!wl_->LayerShell()) return;
    probeSurface_ = wl_compositor_create_surface(wl_->Compositor());
    const wl_output* output = wl_->Outputs().empty() ? nullptr : wl_->Outputs().front()->Output;
    // The probe sits on the first output, in the background layer, anchored to all four edges.
    probe_ = zwlr_layer_shell_v1_get_layer_surface(
        wl_->LayerShell(), probeSurface_, const_cast<wl_output*>(output),
        ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "vantorel-probe");
    zwlr_layer_surface_v1_add_listener(probe_, &WaylandHostEvents::kProbe, this);
    zwlr_layer_surface_v1_set_anchor(
        probe_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Zone 0 makes the compositor keep the surface clear of other surfaces' exclusive zones, and
    // size 0 on both axes makes it fill what is left.
    zwlr_layer_surface_v1_set_exclusive_zone(probe_, 0);
    zwlr_layer_surface_v1_set_size(probe_, 0, 0);
    // Never mapped: no buffer, input or pixels, only the configured size.
    wl_region* none = wl_compositor_create_region(wl_->Compositor());
    wl_surface_set_input_region(probeSurface_, none);
    wl_region_destroy(none);
    wl_surface_commit(probeSurface_);
    // Waits for the configure that gives the size, so usable_ is set when the constructor returns,
    // or stays empty if none comes in time.
    wl_->Roundtrip();
}

std::vector<ScreenRect> WaylandHost::Monitors() const {
    std::vector<ScreenRect> monitors;
    // One rectangle per output, in client pixels and in the order the connection keeps.
    for (const auto& o : wl_->Outputs()) monitors.push_back(ClientRect(*o));
    return monitors;
}

ScreenRect WaylandHost::VirtualScreen() const {
    const std::vector<ScreenRect> monitors = Monitors();
    // Without outputs, the window's own size stands in as the screen.
    if (monitors.empty()) return {0, 0, size_.Width, size_.Height};
    // The bounding box of all outputs, starting from the first.
    ScreenRect r = monitors.front();
    for (const ScreenRect& m : monitors) {
        r.Left = std::min(r.Left, m.Left);
        r.Top = std::min(r.Top, m.Top);
        r.Right = std::max(r.Right, m.Right);
        r.Bottom = std::max(r.Bottom, m.Bottom);
    }
    return r;
}

ScreenPoint WaylandHost::VirtualScreenOrigin() const {
    const ScreenRect r = VirtualScreen();
    return {r.Left, r.Top};
}

ScreenRect WaylandHost::WorkAreaAt(ScreenPoint point) const {
    const WaylandOutput* o = OutputAt(point);
    if (!o) return VirtualScreen();
    ScreenRect area = ClientRect(*o);
    // The probe tells the usable size of the first output, not where it lies: the strip a
    // bar of this window reserves is known, others are taken to be at the bottom and right.
    if (o != wl_->Outputs().front().get() || usable_.Width <= 0 || usable_.Height <= 0) return area;
    // The usable size is logical, so it is scaled to client pixels like the output's rectangle.
    const int width = int(std::lround(usable_.Width * scale_));
    const int height = int(std::lround(usable_.Height * scale_));
    if (hints_.Kind == WindowKind::Dock && !hints_.Reserved.Empty() && layerSurface_) {
        // This window's top bar takes the top strip, so the usable area ends at the bottom; edge 3
        // likewise puts it at the right.
        if (hints_.ReservedEdge == 1) area.Top = area.Bottom - height;
        if (hints_.ReservedEdge == 3) area.Left = area.Right - width;
    }
    // Otherwise the usable area starts at the output's top-left, with any strip taken off at the
    // right and bottom.
    area.Right = area.Left + width;
    area.Bottom = area.Top + height;
    return area;
}

} // namespace vantorel
