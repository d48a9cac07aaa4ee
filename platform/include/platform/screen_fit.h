// Where the 640x480 screen goes in a window of any size.
#pragma once

#include "platform/framebuffer.h"

namespace platform::screen_fit {

using platform::Rect;

struct Size {
  int w, h;
  friend bool operator==(const Size&, const Size&) = default;
};

// How the screen is scaled to the window or display it is shown in.
enum class Scaling {
  whole,      // the largest whole scale that fits: every pixel the same size
  fill,       // the largest size of the screen's aspect, scaled smoothly
  automatic,  // whole, unless that leaves much of the output unused; then fill
};

// The largest whole-number scale at which the screen fits the given area (at least 1).
int window_scale(int area_w, int area_h);

// Whether the screen fills an output of this size rather than sitting in it at a whole
// scale. `automatic` fills when not even scale 1 fits, or when the largest whole scale
// would leave more than a quarter of the output's height unused: on the commonest
// laptop screens, 1366x768 and 1024x768, that scale is 1, a 640x480 island in black.
// This is the rule for a full screen, and for a window the user has resized.
bool fills(Scaling scaling, int out_w, int out_h);

// What a window manager puts round a window (title bar, borders), in pixels on each side.
struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The size a window opens at in the desktop's usable area, room left for its frame:
// `scale` times the screen when it is given (over 0, whether it fits or not); for
// `fill`, the largest size of the screen's aspect that fits; otherwise the largest
// whole scale that fits, every pixel sharp, and only where not even scale 1 fits, the
// largest size of the screen's aspect. An area of unknown size (0) takes scale 1.
Size window_size(int scale, Scaling scaling, int area_w, int area_h, Frame frame = {});

// Where a window of `size` opens in the usable area: the corner of its frame (where a
// window manager puts the frame of a window asked for at a place), the frame centred in
// the area, or at the area's corner where it is larger, so that its title bar is on it.
struct Point {
  int x, y;
  friend bool operator==(const Point&, const Point&) = default;
};
Point window_corner(Size size, Frame frame, Rect area);

// The screen's place in an output of the given size in pixels: centred, aspect kept,
// black bars on the sides that are left over. Whole-number scales keep every pixel the
// same size, so the largest one that fits is used; an output smaller than the screen
// shrinks it as far as needed.
Rect place(int out_w, int out_h);

// The screen's place when it is to fill the output: the largest rectangle of its aspect
// that fits, centred (for a smooth scale).
Rect fill(int out_w, int out_h);

}  // namespace platform::screen_fit
