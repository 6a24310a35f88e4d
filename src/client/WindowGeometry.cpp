/*
 * Rectangle arithmetic behind the window modes. Mode numbers map to dock edges, a dragged position
 * is snapped to the work area and to other clients, and a docked window gets its position and
 * reserved strip. Auto-hide slides become lists of one-pixel steps, and a window lying off every
 * monitor is pulled onto the nearest one. Nothing here touches a window: callers pass in the
 * rectangles a WindowHost reports and apply the results themselves.
 */
#include "client/WindowGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vantorel {

DockEdge DockEdgeOfMode(int mode) {
    switch (mode) {
    case 5:
        return DockEdge::Top;
    case 6:
        return DockEdge::Bottom;
    case 7:
        return DockEdge::Left;
    case 8:
        return DockEdge::Right;
    default:
        return DockEdge::None;
    }
}

ScreenPoint SnapPosition(ScreenPoint p, ScreenSize size, ScreenSize current, const ScreenRect& wa,
                         const std::vector<ScreenRect>& others, SnapOptions options) {
    // Each edge test pulls the window flush when it is within n pixels or beyond the edge. With
    // wa.Left 0 and n 10, p.X of 7 or of -30 both become 0. The later test on an axis overrides
    // the earlier, so a window wider than the work area first lands at wa.Right - cx.
    const int n = kSnapDistance, cx = size.Width, cy = size.Height;
    if (options.ToEdges) {
        bool snapped = false;
        if (p.X <= wa.Left + n) p.X = wa.Left, snapped = true;
        if (p.X + cx >= wa.Right - n) p.X = wa.Right - cx, snapped = true;
        if (p.Y <= wa.Top + n) p.Y = wa.Top, snapped = true;
        if (p.Y + cy >= wa.Bottom - n) p.Y = wa.Bottom - cy, snapped = true;
        if (snapped) {
            if (p.X < wa.Left) p.X = wa.Left;
            if (p.X + cx > wa.Right) p.X = wa.Right - cx;
            if (p.Y < wa.Top) p.Y = wa.Top;
            if (p.Y + cy > wa.Bottom) p.Y = wa.Bottom - cy;
        }
    }
    if (options.ToClients) {
        // The overlap tests use the current size w and h, while the shifts use the proposed cx and
        // cy.
        const int w = current.Width, h = current.Height;
        for (const ScreenRect& o : others) {
            bool snapped = false;
            const bool rowsOverlap = p.Y < o.Bottom && p.Y + h > o.Top;
            // The left edge is tried against the other's right edge, else the right edge against
            // its left. For example, p.X 505 beside o.Right 500 becomes 500 when the rows overlap.
            if (std::abs(p.X - o.Right) <= n && rowsOverlap)
                p.X = o.Right, snapped = true;
            else if (std::abs(p.X + cx - o.Left) <= n && rowsOverlap)
                p.X = o.Left - cx, snapped = true;
            // Computed after the horizontal snap, so the vertical test sees the moved X.
            const bool columnsOverlap = p.X < o.Right && p.X + w > o.Left;
            if (std::abs(p.Y - o.Bottom) <= n && columnsOverlap)
                p.Y = o.Bottom, snapped = true;
            else if (std::abs(p.Y + cy - o.Top) <= n && columnsOverlap)
                p.Y = o.Top - cy, snapped = true;
            // Only the first client that causes a snap is used; the rest are not examined.
            if (snapped) break;
        }
    }
    return p;
}

DockPlacement PlaceDocked(DockEdge edge, const ScreenRect& window, const ScreenRect& wa,
                          const ScreenRect& vs, bool autoHide) {
    // The window keeps its size. Only the coordinate across the edge moves, and with autoHide the
    // coordinate along the edge becomes 0.
    const int w = window.Width(), h = window.Height();
    ScreenPoint p{window.Left, window.Top};
    ScreenRect strip;
    switch (edge) {
    case DockEdge::Top:
        p.Y = wa.Top;
        if (autoHide) p.X = 0;
        strip = {p.X, wa.Top, p.X + w, p.Y + h};
        break;
    case DockEdge::Bottom:
        // From the bottom of the whole screen, as a bar's reserved strip is counted there.
        p.Y = vs.Bottom - h;
        if (autoHide) p.X = 0;
        strip = {p.X, p.Y, p.X + w, std::max(wa.Bottom, p.Y + h)};
        break;
    case DockEdge::Left:
        p.X = wa.Left;
        if (autoHide) p.Y = 0;
        strip = {wa.Left, p.Y, p.X + w, p.Y + h};
        break;
    case DockEdge::Right:
        // Mirrors Bottom: measured from the virtual screen's right edge, and the strip reaches at
        // least to wa.Right.
        p.X = vs.Right - w;
        if (autoHide) p.Y = 0;
        strip = {p.X, p.Y, std::max(wa.Right, p.X + w), p.Y + h};
        break;
    case DockEdge::None:
        // With no edge the window stays put and nothing is reserved.
        return {p, {}};
    }
    // The strip is worked out in every case but dropped with autoHide.
    return {p, autoHide ? ScreenRect{} : strip};
}

std::vector<ScreenPoint> SlideSteps(DockEdge edge, ScreenPoint from, ScreenSize size, bool show) {
    int dx = 0, dy = 0, n = 0;
    switch (edge) {
    case DockEdge::Top:
        dy = show ? 1 : -1, n = size.Height;
        break;
    case DockEdge::Bottom:
        dy = show ? -1 : 1, n = size.Height;
        break;
    case DockEdge::Left:
        dx = show ? 1 : -1, n = size.Width;
        break;
    case DockEdge::Right:
        dx = show ? -1 : 1, n = size.Width;
        break;
    case DockEdge::None:
        return {};
    }
    std::vector<ScreenPoint> steps;
    // The steps start one pixel from `from` and stop one short of the full extent. A 30-pixel top
    // bar being shown gets 29 points, from Y + 1 to Y + 29. An extent of 0 or 1 gives none.
    for (int i = 1; i < n; ++i) steps.push_back({from.X + dx * i, from.Y + dy * i});
    return steps;
}

ScreenPoint PositionAtLoad(const LoadPosition& in) {
    // Only here are the designed offsets taken relative to the virtual screen's origin; otherwise
    // the point is returned unchanged.
    if (in.UseDesignedPosition)
        return {in.Designed.X + in.VirtualOrigin.X, in.Designed.Y + in.VirtualOrigin.Y};
    return in.HaveStored ? in.Stored : in.Designed;
}

namespace {

// Zero for a point inside r. Otherwise it is the squared distance to r's nearest pixel, using
// Right - 1 and Bottom - 1 because those edges are exclusive. Point (105, 50) against {0, 0, 100,
// 100} gives dx = 6, dy = 0, result 36.
long DistanceSquared(ScreenPoint p, const ScreenRect& r) {
    const long dx = p.X < r.Left ? r.Left - p.X : p.X >= r.Right ? p.X - (r.Right - 1) : 0;
    const long dy = p.Y < r.Top ? r.Top - p.Y : p.Y >= r.Bottom ? p.Y - (r.Bottom - 1) : 0;
    return dx * dx + dy * dy;
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

} // namespace

ScreenRect NearestMonitor(ScreenPoint point, const std::vector<ScreenRect>& monitors) {
    ScreenRect best;
    // The strict < keeps the first of equally near monitors. If every monitor is empty, the
    // default empty rect is returned.
    long bestDistance = std::numeric_limits<long>::max();
    for (const ScreenRect& m : monitors) {
        if (m.Empty()) continue;
        const long d = DistanceSquared(point, m);
        if (d < bestDistance) bestDistance = d, best = m;
    }
    return best;
}

ScreenPoint BringOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& monitors) {
    const ScreenPoint at{window.Left, window.Top};
    bool any = false;
    for (const ScreenRect& m : monitors) {
        if (m.Empty()) continue;
        any = true;
        // Any overlap with a non-empty monitor, however small, leaves the window where it is.
        if (Overlap(window, m)) return at;
    }
    if (!any) return at;
    // The target monitor is chosen by the window's centre, not by its corner.
    const ScreenPoint centre{window.Left + window.Width() / 2, window.Top + window.Height() / 2};
    const ScreenRect m = NearestMonitor(centre, monitors);
    ScreenPoint p = at;
    // std::max keeps the clamp range valid when the window is larger than the monitor, which then
    // puts it at the monitor's left or top. On a 1920-wide monitor at 0, a 400-wide window at X
    // 2500 moves to 1520.
    p.X = std::clamp(p.X, m.Left, std::max(m.Left, m.Right - window.Width()));
    p.Y = std::clamp(p.Y, m.Top, std::max(m.Top, m.Bottom - window.Height()));
    return p;
}

bool CoversMonitor(const ScreenRect& window, const ScreenRect& monitor) {
    // Equal edges count as covering, and an empty monitor is never covered.
    return !monitor.Empty() && window.Left <= monitor.Left && window.Top <= monitor.Top &&
           window.Right >= monitor.Right && window.Bottom >= monitor.Bottom;
}

} // namespace vantorel
