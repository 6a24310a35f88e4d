#pragma once
// A private headless sway (no screen, no input devices, software rendering) with what the
// Wayland tests run on it, in a WaylandSession (run as `nobody` when the tests run as root).
//
// Seeing things: toplevels are in the tree (`WaitForWindow`, `Tree`); layer surfaces are in no
// reply of sway 1.7, so a test waits for them on the screen (`WaitForScreen`, `Drawn`), or for
// the client's own protocol log (start it with WAYLAND_DEBUG=client, then `WaitForLog`). The
// cursor is invisible, so screenshots hold the background (`kBackground`) and the clients only.
// Input: the cursor commands of sway (`Click`, `Press`, `Release`); while a button is held the
// cursor moves as a virtual mouse (`Drag`), since sway does not report those moves otherwise.
#include <cmath>
#include <optional>

#include "WaylandSession.h"

namespace vantorel::testing {

// A screenshot pixel without its alpha; outside the picture, a value no pixel has.
inline uint32_t Rgb(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0xFFFFFFFF;
    return img.At(x, y) & 0xffffff;
}

// Each channel within `tolerance`: a scaled surface has filtered edges.
inline bool Near(uint32_t rgb, uint32_t want, int tolerance = 8) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 0xff) - int((want >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

struct SwayRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SwayRect&) const = default;
};

class SwaySession : public WaylandSession {
public:
    static constexpr uint32_t kBackground = 0x204060; // RGB
    static constexpr int kWidth = 640, kHeight = 480;

    explicit SwaySession(const TempFolder& dir) : WaylandSession(dir, "sway.log") {}
    ~SwaySession() override {
        // The clients first, the compositor last.
        StopClients();
        pointer_.reset();
        sway_.reset();
        if (pointerCommands_ >= 0) close(pointerCommands_);
    }

    static bool Available() { return Have("sway") && Have("swaymsg") && Have("grim"); }

    // Starts sway with one output of `width` x `height` showing the background colour, and
    // waits until it answers, shows the background and, where the probe client is built, has a
    // pointer for its cursor commands. False with `Error()` saying why.
    bool Start(int width = kWidth, int height = kHeight) {
        if (!FolderReachable()) return false;
        char settings[256];
        snprintf(settings, sizeof settings,
                 "xwayland disable\n"
                 "output * bg #%06X solid_color\n"
                 "output * mode %dx%d\n"
                 "default_border none\n"
                 "default_floating_border none\n"
                 "focus_follows_mouse no\n"
                 "seat * xcursor_theme %s %d\n",
                 kBackground, width, height, kCursorTheme, kCursorSize);
        WriteInvisibleCursors();
        const std::string config = Write("sway.config", settings);
        sway_ = std::make_unique<SessionProcess>(
            std::vector<std::string>{"sway", "-c", config},
            MakeEnv({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                     "WLR_HEADLESS_OUTPUTS=1"}),
            uid_, gid_, dir_.Path().string(), dir_ / "sway.log");
        // Generous: the machine may be busy.
        constexpr auto kStartLimit = std::chrono::seconds(30);
        if (!WaitFor([&] { return FindSockets() || !sway_->Running(); }, kStartLimit) ||
            !sway_->Running())
            return Fail("sway did not start");
        if (!WaitFor([&] { return Outputs().find("\"current_mode\"") != std::string::npos; },
                     kStartLimit))
            return Fail("sway does not answer on " + swaySock_);
        if (!WaitForScreen(
                [&](const Image& img) {
                    return img.width == width && img.height == height &&
                           (img.At(0, 0) & 0xffffff) == kBackground;
                },
                kStartLimit))
            return Fail("the background did not show");
        if (!*kWaylandProbe) return true;
        // A headless sway has no input device, so its seat offers clients no pointer and the
        // cursor commands would reach nobody: a virtual pointer device makes one.
        const std::string fifo = dir_ / "pointer.fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) return Fail("no FIFO " + fifo);
        GiveToUser();
        // Read and write, so that writing never waits for or fails on the reader.
        pointerCommands_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        pointer_ = std::make_unique<SessionProcess>(
            std::vector<std::string>{Install(kWaylandProbe), "--virtual-pointer", "--commands",
                                     fifo},
            Env(), uid_, gid_, dir_.Path().string(), dir_ / "virtual-pointer.log");
        if (!WaitFor([&] { return HasPointer() || !pointer_->Running(); }, kStartLimit) ||
            !HasPointer())
            return Fail("no virtual pointer: " + ReadFile("virtual-pointer.log"));
        return true;
    }
    bool Running() const { return sway_ && sway_->Running(); }
    const std::string& SwaySock() const { return swaySock_; }

    // swaymsg with these (shell-quoted) arguments; what it printed.
    std::string Swaymsg(const std::string& args) const {
        return Shell("SWAYSOCK='" + swaySock_ + "' timeout -s KILL 20 swaymsg " + args + " 2>&1");
    }
    // Runs a sway command; true when sway says it succeeded.
    bool Command(const std::string& command) const {
        const std::string out = Swaymsg("-- '" + command + "'");
        return out.find("\"success\": true") != std::string::npos &&
               out.find("\"success\": false") == std::string::npos;
    }
    std::string Tree() const { return Swaymsg("-t get_tree"); }
    std::string Outputs() const { return Swaymsg("-t get_outputs"); }
    std::string Workspaces() const { return Swaymsg("-t get_workspaces"); }

    // The place of the toplevel with this app id in the layout, once it has one and has drawn
    // (size not zero).
    std::optional<SwayRect> WindowRect(const std::string& appId) const {
        const std::string tree = Tree();
        const size_t at = tree.find("\"app_id\": \"" + appId + "\"");
        if (at == std::string::npos) return std::nullopt;
        // A view's "rect" comes before its "app_id", with no other node between them.
        const size_t rect = tree.rfind("\"rect\": {", at);
        if (rect == std::string::npos) return std::nullopt;
        SwayRect r = ParseRect(tree, rect);
        if (r.width <= 0 || r.height <= 0) return std::nullopt;
        return r;
    }
    std::optional<SwayRect>
    WaitForWindow(const std::string& appId,
                  std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
        std::optional<SwayRect> r;
        WaitFor([&] { return (r = WindowRect(appId)).has_value(); }, limit);
        return r;
    }
    // What the focused workspace may tile into: the output less the exclusive zones of docked
    // layer surfaces.
    SwayRect UsableArea() const {
        const std::string ws = Workspaces();
        const size_t rect = ws.find("\"rect\": {");
        return rect == std::string::npos ? SwayRect{} : ParseRect(ws, rect);
    }
    // The output's layout size (its mode divided by its scale) and scale.
    SwayRect OutputRect() const {
        const std::string out = Outputs();
        const size_t rect = out.find("\"rect\": {");
        return rect == std::string::npos ? SwayRect{} : ParseRect(out, rect);
    }
    double OutputScale() const { return Number(Outputs(), "\"scale\":").value_or(0); }
    // Sets the scale of every output and waits until sway has applied it.
    bool SetOutputScale(double scale) {
        char value[32];
        snprintf(value, sizeof value, "%g", scale);
        return Command(std::string("output * scale ") + value) &&
               WaitFor([&] { return std::fabs(OutputScale() - scale) < 1e-3; });
    }

    // The cursor, in layout coordinates, through sway's own seat commands. sway 1.7 moves the
    // cursor to a place (`seat - cursor set` or `move`) without telling a client that holds a
    // pressed button (no motion while dragging), so while a button is held the cursor moves as
    // the virtual pointer device instead, as a mouse would move it.
    bool MoveCursor(int x, int y) {
        const bool ok =
            buttonsHeld_ > 0
                ? DeviceMove(x, y)
                : Command("seat - cursor set " + std::to_string(x) + " " + std::to_string(y));
        if (ok) {
            cursorX_ = x;
            cursorY_ = y;
        }
        return ok;
    }
    // The virtual pointer device itself: moves and buttons as a mouse makes them, each handled
    // by sway when this returns. False without the probe client.
    bool DeviceMove(int x, int y) {
        const SwayRect layout = OutputRect();
        return x >= 0 && y >= 0 && x <= layout.width && y <= layout.height &&
               PointerCommand("move " + std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(layout.width) + " " + std::to_string(layout.height));
    }
    bool DevicePress(int button = 1) { return PointerCommand("press " + std::to_string(button)); }
    bool DeviceRelease(int button = 1) {
        return PointerCommand("release " + std::to_string(button));
    }
    bool Press(int button = 1) {
        const bool ok = Command("seat - cursor press button" + std::to_string(button));
        buttonsHeld_ += ok;
        return ok;
    }
    bool Release(int button = 1) {
        const bool ok = Command("seat - cursor release button" + std::to_string(button));
        if (ok && buttonsHeld_ > 0) --buttonsHeld_;
        return ok;
    }
    bool Click(int x, int y, int button = 1) {
        return MoveCursor(x, y) && Press(button) && Release(button);
    }
    // Presses at the start, moves in `steps` steps and releases at the end.
    bool Drag(int x0, int y0, int x1, int y1, int steps = 8) {
        if (!MoveCursor(x0, y0) || !Press()) return false;
        for (int i = 1; i <= steps; ++i)
            if (!MoveCursor(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)) return false;
        return Release();
    }

    // Every output as grim sees it, at the outputs' scale (so twice the layout size at
    // scale 2). Empty when grim failed.
    Image Screenshot(const std::string& name = "screen.png") const {
        const std::string png = dir_ / name;
        std::filesystem::remove(png);
        Shell("WAYLAND_DISPLAY='" + waylandDisplay_ + "' XDG_RUNTIME_DIR='" + dir_.Path().string() +
              "' timeout -s KILL 20 grim '" + png + "' 2>&1");
        Image img;
        if (!ReadPng(png, img)) img = Image{};
        return img;
    }
    // The bounding box of the pixels that are not `background` (RGB): where the clients drew,
    // for instance a layer surface, which no reply of sway shows. Empty on a bare screen.
    static SwayRect Drawn(const Image& img, uint32_t background = kBackground) {
        int left = img.width, top = img.height, right = -1, bottom = -1;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if ((img.At(x, y) & 0xffffff) != (background & 0xffffff)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0) return SwayRect{};
        return SwayRect{left, top, right - left + 1, bottom - top + 1};
    }
    // Takes screenshots until one satisfies `done`; it is left in `last` when given.
    bool WaitForScreen(const std::function<bool(const Image&)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15),
                       Image* last = nullptr) const {
        Image img;
        const bool ok = WaitFor(
            [&] {
                img = Screenshot();
                return img.width > 0 && done(img);
            },
            limit);
        if (last) *last = std::move(img);
        return ok;
    }

protected:
    std::vector<std::string> CompositorEnv() const override {
        std::vector<std::string> env{"XDG_CURRENT_DESKTOP=sway", "XCURSOR_PATH=" + dir_ / "icons",
                                     std::string("XCURSOR_THEME=") + kCursorTheme,
                                     "XCURSOR_SIZE=" + std::to_string(kCursorSize)};
        if (!swaySock_.empty()) env.push_back("SWAYSOCK=" + swaySock_);
        return env;
    }

private:
    // A cursor theme whose cursors are one transparent pixel, for sway and the clients alike:
    // with no hardware cursor plane the cursor is part of the picture, and a screenshot
    // should show the clients only. Every name a client or sway may ask for is there, since
    // one missing falls back to a visible built-in image.
    static constexpr const char* kCursorTheme = "vantorel-invisible";
    static constexpr int kCursorSize = 24;
    void WriteInvisibleCursors() {
        // An Xcursor file: header, one table entry, one image chunk of 1 x 1 (little-endian).
        const uint32_t kImage = 0xfffd0002;
        const uint32_t words[] = {0x72756358, 16,          0x10000,     1,    // "Xcur", 1 entry
                                  kImage,     kCursorSize, 28,                // its place
                                  36,         kImage,      kCursorSize, 1,    // chunk header
                                  1,          1,           0,           0, 0, // 1 x 1, hot 0,0
                                  0x00000000};                                // the pixel
        std::string file(sizeof words, '\0');
        memcpy(file.data(), words, sizeof words);
        std::istringstream names(
            "default left_ptr pointer hand1 hand2 text xterm crosshair move fleur grab "
            "grabbing openhand closedhand all-scroll wait watch progress left_ptr_watch "
            "not-allowed forbidden help question_arrow ibeam col-resize row-resize n-resize "
            "s-resize e-resize w-resize ne-resize nw-resize se-resize sw-resize ew-resize "
            "ns-resize nesw-resize nwse-resize size_hor size_ver size_bdiag size_fdiag "
            "sb_h_double_arrow sb_v_double_arrow top_side bottom_side left_side right_side "
            "top_left_corner top_right_corner bottom_left_corner bottom_right_corner "
            "context-menu cell copy alias no-drop zoom-in zoom-out split_h split_v dnd-move "
            "dnd-copy dnd-none dnd-link");
        const std::string theme = std::string("icons/") + kCursorTheme;
        dir_.Write(theme + "/index.theme",
                   std::string("[Icon Theme]\nName=") + kCursorTheme + "\n");
        for (std::string name; names >> name;) dir_.Write(theme + "/cursors/" + name, file);
        GiveToUser();
    }

    // The compositor's sockets in the runtime folder, once both are there.
    bool FindSockets() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_.Path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket(ec)) continue;
            if (name.rfind("wayland-", 0) == 0) waylandDisplay_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) swaySock_ = entry.path().string();
        }
        return !waylandDisplay_.empty() && !swaySock_.empty();
    }
    bool PointerCommand(const std::string& command) {
        if (pointerCommands_ < 0 || !pointer_ || !pointer_->Running()) return false;
        const std::string line = command + " " + std::to_string(++pointerSerial_) + "\n";
        return write(pointerCommands_, line.data(), line.size()) == ssize_t(line.size()) &&
               WaitForLog("virtual-pointer.log", "done " + std::to_string(pointerSerial_) + "\n");
    }
    bool HasPointer() const {
        // Bit 0 of the seat's capabilities is the pointer.
        return static_cast<int>(Number(Swaymsg("-t get_seats"), "\"capabilities\":").value_or(0)) &
               1;
    }
    static std::optional<double> Number(const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        if (at == std::string::npos) return std::nullopt;
        return strtod(text.c_str() + at + key.size(), nullptr);
    }
    static SwayRect ParseRect(const std::string& text, size_t rect) {
        const std::string body = text.substr(rect, text.find('}', rect) - rect);
        SwayRect r;
        r.x = int(Number(body, "\"x\":").value_or(0));
        r.y = int(Number(body, "\"y\":").value_or(0));
        r.width = int(Number(body, "\"width\":").value_or(0));
        r.height = int(Number(body, "\"height\":").value_or(0));
        return r;
    }

    std::string swaySock_;
    int cursorX_ = 0, cursorY_ = 0, buttonsHeld_ = 0;
    int pointerCommands_ = -1; // the virtual pointer's FIFO
    long pointerSerial_ = 0;
    std::unique_ptr<SessionProcess> sway_, pointer_;
};

} // namespace vantorel::testing
