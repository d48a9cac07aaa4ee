// Where the 640x480 screen goes in a window of any size.
#pragma once

#include "platform/framebuffer.h"

namespace platform::screen_fit {

using platform::Rect;

struct Size {
  int w, h;
  friend bool operator==(const Size&, const Size&) = default;
};

// The largest whole-number scale at which the screen fits the given area (at least 1).
int window_scale(int area_w, int area_h);

// The size a window opens at in the given desktop area: `scale` times the screen, or
// with `scale` 0 the largest whole scale that fits; with `fit`, the largest size of the
// screen's aspect that fits the area.
Size window_size(int scale, bool fit, int area_w, int area_h);

// The screen's place in an output of the given size in pixels: centred, aspect kept,
// black bars on the sides that are left over. Whole-number scales keep every pixel the
// same size, so the largest one that fits is used; an output smaller than the screen
// shrinks it as far as needed.
Rect place(int out_w, int out_h);

// The screen's place when it is to fill the output: the largest rectangle of its aspect
// that fits, centred (for a smooth scale).
Rect fill(int out_w, int out_h);

}  // namespace platform::screen_fit
