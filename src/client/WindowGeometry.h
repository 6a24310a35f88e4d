#pragma once
// The geometry of the window modes without a display: snapping a proposed position, the
// place and reserved strip of a docked bar, the steps of an auto-hide slide, the position at
// load and bringing back a window left outside every monitor.
#include <vector>

#include "client/WindowHost.h"

namespace vantorel {

// How close (pixels) a dragged window must come to an edge or another client to snap.
inline constexpr int kSnapDistance = 10;

enum class DockEdge { None, Top, Bottom, Left, Right };

// The docking edge of window modes 5-8, or None.
DockEdge DockEdgeOfMode(int mode);

struct SnapOptions {
    bool ToEdges = false;
    bool ToClients = false;
};

// Snaps the proposed top-left `proposed` of a window of size `size` (cx, cy): first to the
// edges of `workArea` (then clamped into it), then to the first of `others` it comes near.
// `current` is the window's current size (the height and width the client rule uses).
ScreenPoint SnapPosition(ScreenPoint proposed, ScreenSize size, ScreenSize current,
                         const ScreenRect& workArea, const std::vector<ScreenRect>& others,
                         SnapOptions options);

struct DockPlacement {
    ScreenPoint Position; // where the window goes
    ScreenRect Reserved;  // the strip kept free for it (empty with auto-hide)
};

// Where a window at `window` goes when docked at `edge`; with `autoHide` the other axis goes
// to 0 and nothing is reserved.
DockPlacement PlaceDocked(DockEdge edge, const ScreenRect& window, const ScreenRect& workArea,
                          const ScreenRect& virtualScreen, bool autoHide);

// The positions of a docked window sliding in (`show`) or out, one pixel each, N - 1 of them
// (N = the window's extent across the edge), starting from `from`.
std::vector<ScreenPoint> SlideSteps(DockEdge edge, ScreenPoint from, ScreenSize size, bool show);

// The top-left at load: the designed offsets plus the virtual screen's origin, or the stored
// offsets (the designed ones as they are when none is stored).
struct LoadPosition {
    bool UseDesignedPosition = true;
    ScreenPoint Designed;
    ScreenPoint VirtualOrigin;
    bool HaveStored = false;
    ScreenPoint Stored;
};
ScreenPoint PositionAtLoad(const LoadPosition& in);

// A window that overlaps no monitor is moved onto the nearest one (wholly inside it when it
// fits, else to its top-left); a window on screen stays where it is. No monitors: unchanged.
ScreenPoint BringOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& monitors);

// The monitor nearest to `point` (containing it, else the closest), or an empty rect.
ScreenRect NearestMonitor(ScreenPoint point, const std::vector<ScreenRect>& monitors);

// Whether `window` covers the whole of `monitor` (an application running full screen).
bool CoversMonitor(const ScreenRect& window, const ScreenRect& monitor);

} // namespace vantorel
