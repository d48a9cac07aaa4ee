// Showing the 640x480 screen in a 32-bit pixel buffer of any size: which part of the
// screen changed between two frames, which output pixels show that part, and the
// conversion of those pixels through the palette, scaled to the screen's placement.
//
// Each output pixel shows the screen pixel under its centre, so a whole-number scale
// gives square blocks and a shrunk screen drops rows and columns evenly.
#pragma once

#include <array>
#include <cstdint>

#include "platform/framebuffer.h"
#include "platform/screen_fit.h"

namespace platform::blit {

using screen_fit::Rect;

// The pixel value of each palette index in the output's own format.
using Colours = std::array<std::uint32_t, 16>;

// An output buffer: `pitch` bytes from the start of one row to the next.
struct Target {
  std::uint32_t* pixels;
  int pitch;
  int w, h;
};

inline bool empty(const Rect& r) {
  return r.w <= 0 || r.h <= 0;
}

// The smallest rectangle that holds every pixel in which the frames differ; empty
// ({0, 0, 0, 0}) when they are the same.
Rect changed(const Framebuffer& before, const Framebuffer& after);

// The output pixels of the screen placed at `place` (see screen_fit::place) that show
// a pixel of the screen area `area`. Empty when none does: a shrunk screen leaves some
// pixels out.
Rect output_of(Rect area, Rect place);

// Writes the output pixels of `out` that lie inside `place` and inside the target, each
// the colour of the screen pixel it shows.
void convert(const Framebuffer& frame, Rect place, Rect out, const Colours& colours,
             const Target& target);

// Copies n pixels made in `from` into a row of the output. The output's rows have left
// the cache in the pose time since they were last written, and a plain store would
// first read each line it lands in; this writes whole lines without reading them (a
// walking frame at scale 2 is presented in four fifths of the time). After the
// last row, rows_put() orders those stores before whatever tells the server to read.
void put_row(const std::uint32_t* from, int n, std::uint32_t* to);
void rows_put();

// Paints every pixel of the target outside `place` (the bars around the screen).
void clear_borders(Rect place, std::uint32_t colour, const Target& target);

// Copies the pixels of `area` from one frame to the other.
void copy(const Framebuffer& from, Rect area, Framebuffer& to);

}  // namespace platform::blit
