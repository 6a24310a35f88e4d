#pragma once
// How a layout designed for a 96 dpi screen maps onto the display. Every length of a config
// (window size, output rectangles, borders) is multiplied by DisplayDpi() / 96 when the config
// is built and fonts are sized at the display's DPI, so the frame is drawn at the display's own
// resolution: a 2x screen gets a frame twice as wide with text and lines as crisp as at 96 dpi,
// rather than a 96 dpi frame enlarged afterwards.
namespace vantorel {

// DisplayDpi() / 96; exactly 1 at 96 dpi.
double DisplayScale();
// A designed length in display pixels, rounded to nearest; 0 stays 0, a positive length stays
// at least 1.
int ScaleLength(int designed);
// A display length back in designed pixels, rounded to nearest.
int UnscaleLength(int scaled);
// A designed coordinate in display pixels, and back (unrounded).
float ScaleCoordinate(float designed);
float UnscaleCoordinate(float scaled);

} // namespace vantorel
