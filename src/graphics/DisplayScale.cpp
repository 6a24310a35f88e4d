/*
 * Converts lengths and coordinates between designed 96 dpi pixels and display pixels by
 * DisplayDpi() / 96, without rounding when the scale is exactly 1.
 */
#include "graphics/DisplayScale.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/Font.h"

namespace vantorel {

double DisplayScale() {
    return DisplayDpi() / 96.0;
}

int ScaleLength(int designed) {
    const double s = DisplayScale();
    if (s == 1.0 || designed == 0) return designed;
    // A huge length from a config stays a huge int rather than wrapping round.
    const double scaled = std::clamp(std::round(designed * s), double(INT_MIN), double(INT_MAX));
    if (scaled == 0) return designed > 0 ? 1 : -1;
    return int(scaled);
}

int UnscaleLength(int scaled) {
    const double s = DisplayScale();
    if (s == 1.0) return scaled;
    // At scale 1.5, 5 becomes 3.33, which rounds to 3.
    return int(std::lround(scaled / s));
}

float ScaleCoordinate(float designed) {
    const double s = DisplayScale();
    return s == 1.0 ? designed : float(designed * s);
}

float UnscaleCoordinate(float scaled) {
    const double s = DisplayScale();
    return s == 1.0 ? scaled : float(scaled / s);
}

} // namespace vantorel
