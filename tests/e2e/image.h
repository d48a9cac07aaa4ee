// RGB images for the end-to-end tests: PNG files, and the step from a window's pixels back to the
// 640x480 screen they show.
#pragma once

#include <string>

#include "xsession/image.h"

namespace e2e {

using xsession::Image;
using xsession::WindowGeometry;

// Reads any PNG as RGB. Throws std::runtime_error on failure.
Image read_png(const std::string& path);
// Writes an RGB PNG. Throws std::runtime_error on failure.
void write_png(const Image& image, const std::string& path);

// Where a width x height screen sits inside a window scaled by a whole number and
// centred, with black bars on two sides when the shapes differ.
struct Placement {
  int scale = 0;
  int left = 0;
  int top = 0;
};
// The largest whole scale at which the screen fits the window (0 when it does not).
Placement place(int window_width, int window_height, int width, int height);

// The screen that a window shows: each screen pixel must cover a uniform
// scale x scale block and the bars must be black. On failure returns an empty image
// and says why in `why`.
Image unscale(const Image& window, int width, int height, std::string& why);

// A short account of how two images of the same size differ: the count of differing
// pixels and the rectangle around them. Empty when they are equal.
std::string describe_difference(const Image& actual, const Image& expected);

}  // namespace e2e
