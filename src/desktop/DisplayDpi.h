#pragma once
// The display's DPI as X clients agree on it: Xft.dpi in the root window's RESOURCE_MANAGER
// property (what xrdb and the desktop's settings set), else the screen's physical size; and
// its changes while the client runs.
#include <cstdint>
#include <string_view>

struct xcb_connection_t;

namespace vantorel {

// Xft.dpi of a resource database text; 0 when it has none or not a positive number.
double XftDpi(std::string_view resources);
// Dots per inch of `pixels` over `millimetres`; 0 when the size is unknown or implausible.
double PhysicalDpi(int pixels, int millimetres);
// The DPI to draw at: Xft.dpi as given (rounded), else the physical DPI to the nearest quarter
// of 96 (a monitor that measures 93 or 99 dpi stays at 96, 190 becomes 192), else 96; kept
// within kMinDisplayDpi .. kMaxDisplayDpi.
int ChooseDisplayDpi(double xftDpi, double physicalDpi);

// A connection of its own to the X server that watches the root window's resources, so it
// neither depends on nor disturbs the toolkit's connection.
class DisplayDpiWatch {
public:
    // `display` null: $DISPLAY. Without a server, Dpi() stays 96 and Fd() is -1.
    explicit DisplayDpiWatch(const char* display = nullptr);
    ~DisplayDpiWatch();
    DisplayDpiWatch(const DisplayDpiWatch&) = delete;
    DisplayDpiWatch& operator=(const DisplayDpiWatch&) = delete;

    int Dpi() const { return dpi_; }
    // Readable when the server has sent something; -1 without a connection.
    int Fd() const;
    // Reads what the server sent; true when the DPI changed.
    bool HandleEvents();

private:
    int ReadDpi();

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    int heightPixels_ = 0;
    int heightMillimetres_ = 0;
    int dpi_ = 96;
};

} // namespace vantorel
