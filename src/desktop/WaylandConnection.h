#pragma once
// A connection of the client's own to the Wayland compositor (not the toolkit's): the globals
// the host uses, the outputs with their logical geometry and scale, the seat's capabilities,
// and reading and dispatching that never blocks longer than its time limit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zwp_relative_pointer_manager_v1;

namespace vantorel {

class WaylandConnection;

struct WaylandOutput {
    WaylandConnection* Connection = nullptr;
    wl_output* Output = nullptr;
    zxdg_output_v1* XdgOutput = nullptr;
    uint32_t Name = 0; // the registry's name of the global
    int Scale = 1;
    // Logical geometry (xdg-output); without it the mode divided by the scale.
    int X = 0, Y = 0, Width = 0, Height = 0;
    int ModeWidth = 0, ModeHeight = 0;
    bool HaveLogical = false;
};

class WaylandConnection {
public:
    static constexpr int kTimeoutMs = 3000;

    // Connects to the compositor `name` names ($WAYLAND_DISPLAY when null) and reads its
    // globals and outputs; Connected() is false when none answers in time.
    explicit WaylandConnection(const char* name = nullptr, int timeoutMs = kTimeoutMs);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool Connected() const { return display_ != nullptr && !lost_; }
    // The compositor closed the connection or took a request as an error.
    bool Lost() const { return lost_; }
    std::string LostReason() const;

    wl_display* Display() const { return display_; }
    int Fd() const;
    wl_compositor* Compositor() const { return compositor_; }
    wl_shm* Shm() const { return shm_; }
    wl_seat* Seat() const { return seat_; }
    uint32_t SeatCapabilities() const { return seatCapabilities_; }
    xdg_wm_base* WmBase() const { return wmBase_; }
    zwlr_layer_shell_v1* LayerShell() const { return layerShell_; }
    uint32_t LayerShellVersion() const { return layerShellVersion_; }
    wp_viewporter* Viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* FractionalScale() const { return fractionalScale_; }
    zwp_relative_pointer_manager_v1* RelativePointer() const { return relativePointer_; }
    const std::vector<std::unique_ptr<WaylandOutput>>& Outputs() const { return outputs_; }
    const WaylandOutput* FindOutput(const wl_output* output) const;

    // Waits until the compositor has handled every request sent so far; false after
    // `timeoutMs` or when the connection is lost.
    bool Roundtrip(int timeoutMs = kTimeoutMs);
    // The descriptor is readable: reads and dispatches without blocking.
    void ReadAndDispatch();
    // Before the event loop blocks: dispatches what is queued and sends what is buffered.
    void DispatchPendingAndFlush();

    // Monitors came, went or changed; the seat's capabilities changed.
    std::function<void()> OutputsChanged;
    std::function<void()> SeatChanged;
    std::function<void()> ConnectionLost;

private:
    friend struct WaylandConnectionEvents;
    void AddOutput(uint32_t name, uint32_t version);
    void WatchXdgOutput(WaylandOutput& output);
    void CheckError();
    void NotifyOutputs();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    uint32_t seatCapabilities_ = 0;
    xdg_wm_base* wmBase_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    uint32_t layerShellVersion_ = 0;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
    zwp_relative_pointer_manager_v1* relativePointer_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    bool lost_ = false;
    bool started_ = false; // the first roundtrip is over: changes are news
};

} // namespace vantorel
