#pragma once
// The client window on a Wayland desktop: a wl_surface of its own on a connection of its own,
// fed from Qt's event loop. Where the compositor offers layer-shell the window modes become
// layers, anchors, margins and exclusive zones; elsewhere (GNOME) the window is a plain
// xdg toplevel. The frame is drawn at device pixels: the output's scale (or the fractional
// scale the compositor prefers) sets the DPI the client draws at.
//
// The client's coordinates are the compositor's logical ones times that scale, so on one
// output they are device pixels as on X11.
#include <QSocketNotifier>

#include <memory>
#include <thread>
#include <vector>

#include "client/FrameDiff.h"
#include "desktop/PortalShortcuts.h"
#include "desktop/QtHostBase.h"
#include "desktop/WaylandBuffers.h"
#include "desktop/WaylandConnection.h"
#include "desktop/WaylandPlaces.h"

struct wl_surface;
struct wl_callback;
struct wl_pointer;
struct wl_keyboard;
struct zwp_relative_pointer_v1;
struct wl_output;
struct wl_cursor_theme;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;
struct wp_viewport;
struct wp_fractional_scale_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vantorel {

class WaylandHost : public QtHostBase {
    Q_OBJECT
public:
    struct TStats {
        uint64_t Presents = 0;     // frames handed in
        uint64_t Commits = 0;      // commits carrying a new buffer
        uint64_t StateCommits = 0; // commits of position, layer or input region only
        uint64_t DamageRects = 0;
        uint64_t PixelBytes = 0; // bytes of pixels damaged
    };

    WaylandHost(const std::string& instanceName, std::unique_ptr<WaylandConnection> connection);
    ~WaylandHost() override;

    // Device pixels to a logical pixel.
    double Scale() const { return scale_; }
    int ScaledDpi() const;
    const TStats& Stats() const { return stats_; }
    bool UsesLayerShell() const { return layerSurface_ != nullptr; }

    // WindowHost
    void Present(const TBitmap32& frame, int constantAlpha) override;
    void SetCaption(const std::string& caption) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return visible_; }
    void SetGeometry(int left, int top, int width, int height) override;
    ScreenPoint WindowPosition() const override { return pos_; }
    ScreenPoint CursorPosition() const override;
    ScreenPoint VirtualScreenOrigin() const override;
    void SetCapture(bool) override {} // a pressed button keeps the pointer on the surface
    void BeginWindowDrag(ScreenPoint pressed) override;
    void SetHandCursor(bool hand) override;
    void ApplyModeHints(const WindowModeHints& hints) override;
    void MoveWindow(int left, int top) override;
    ScreenSize WindowSize() const override { return size_; }
    void RaiseWindow() override {} // layers keep their order; nothing to raise within one
    ScreenRect WorkAreaAt(ScreenPoint point) const override;
    ScreenRect VirtualScreen() const override;
    std::vector<ScreenRect> Monitors() const override;
    std::vector<ScreenRect> OtherClients() const override;

protected:
    void FlushDisplay() override;
    void ConfigOpened() override;
    void ConfigClosing() override;

private:
    friend struct WaylandHostEvents;

    bool WantLayer() const;
    void Map();
    void Unmap();
    void Remap();
    void RetryRefusedMap();
    void Configured();
    void Draw();
    void ApplyLayerState();
    void ApplyInputRegion();
    void CommitState();
    void UpdateScale(double scale);
    void UpdateSurfaceScale();
    const WaylandOutput* OutputAt(ScreenPoint point) const;
    ScreenRect ClientRect(const WaylandOutput& output) const;
    void SetPointerCursor();
    void ProbeUsableArea();
    void OnPointerButton(uint32_t serial, uint32_t time, uint32_t button, bool pressed);
    void OnKey(uint32_t key);
    void DragTo(double x, double y);
    void PublishPlace();
    void SeatChanged();

    std::unique_ptr<WaylandConnection> wl_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<WaylandBuffers> buffers_;
    TFrameDiff diff_;
    const TBitmap32* frame_ = nullptr; // the frame last presented
    // The frame's damage since the last draw; not known when a frame came without it.
    TBitmap32::TDamageBits pendingDamage_;
    bool damageKnown_ = false;
    std::vector<TPixelRect> changed_; // of the commit being made
    std::vector<TPixelRect> carried_; // changes no buffer was free for
    TStats stats_;

    wl_surface* surface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fraction_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    const WaylandOutput* layerOutput_ = nullptr; // the output the layer surface is on
    std::vector<const wl_output*> entered_;
    bool configured_ = false;
    bool dirty_ = false;     // a frame waits for the compositor
    bool redrawAll_ = false; // the constant alpha changed
    bool visible_ = false;
    int opacity_ = 255;
    ScreenSize shownSize_; // the logical size the compositor knows
    int bufferScale_ = 1;

    WindowModeHints hints_;
    WaylandPlaces places_;
    bool publishPending_ = false;
    // The other clients as they stood when a drag began (read once, not at every move).
    std::vector<ScreenRect> dragOthers_;
    ScreenPoint pos_;
    ScreenSize size_{1, 1};
    double scale_ = 1;
    double preferredScale_ = 0; // from wp_fractional_scale_v1; 0 before it speaks
    // The scale the shown layout was loaded at, while a reload for a new scale is pending: the
    // old frame keeps its own size on screen until then. 0: the current scale.
    double frameScale_ = 0;
    // The compositor closed the layer surface before configuring it: it is made again only
    // once the mode or place changes.
    bool refusedMap_ = false;

    // The usable area of the output (without the exclusive zones): a layer surface anchored
    // to all four edges that is never mapped is configured to its size.
    wl_surface* probeSurface_ = nullptr;
    zwlr_layer_surface_v1* probe_ = nullptr;
    ScreenSize usable_; // logical; 0 before the compositor answers

    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    // Pointer motion as distances: while a layer surface is dragged it moves under the
    // pointer, and compositors differ in which place of it the surface coordinates refer to.
    zwp_relative_pointer_v1* relative_ = nullptr;
    double dragX_ = 0, dragY_ = 0; // the pointer during a drag, client coordinates
    uint32_t enterSerial_ = 0;
    uint32_t buttonSerial_ = 0;
    bool pointerInside_ = false;
    double pointerX_ = 0, pointerY_ = 0; // logical, on the surface
    ScreenPoint lastCursor_;
    bool dragging_ = false;
    ScreenPoint dragOffset_;
    uint32_t lastPressButton_ = 0;
    uint32_t lastPressTime_ = 0;
    ScreenPoint lastPressAt_;
    bool hand_ = false;
    wl_cursor_theme* cursorTheme_ = nullptr;
    wl_surface* cursorSurface_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* keyState_ = nullptr;

    // Hot keys through the desktop portal. Asking the bus whether the portal is there may take
    // seconds, so that runs on a thread of its own the first time a config has hot keys.
    void StartPortal();
    void BindPortal();
    std::shared_ptr<PortalShortcuts> portal_;
    std::thread portalStart_;
    std::unique_ptr<QSocketNotifier> portalNotifier_;
    std::vector<HotKeyShortcut> portalBindings_;
};

} // namespace vantorel
