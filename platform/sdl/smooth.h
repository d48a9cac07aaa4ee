// The screen scaled smoothly to fill an output of any size, for --scale fit: each
// output pixel is the average of the screen over the area it covers. That is the same
// as scaling up by a whole number and then down by averaging, so every screen pixel
// counts equally wherever it falls and no column or row comes out wider than another;
// only the edges between colours are blended.
#pragma once

#include <cstdint>

#include "blit.h"
#include "platform/framebuffer.h"

namespace platform::smooth {

// How a 32-bit output pixel holds a colour: the bit positions of red, green and blue
// (8 bits each), and the bits always set (an opaque alpha).
struct Packing {
  int r_shift = 16, g_shift = 8, b_shift = 0;
  std::uint32_t opaque = 0;
};

// The output pixels of the screen resampled into `place` that show any of the screen
// area `area`.
Rect output_of(Rect area, Rect place);

// Writes the output pixels of `out` that lie inside `place` and inside the target.
void convert(const Framebuffer& frame, Rect place, Rect out, const Packing& packing,
             const blit::Target& target);

}  // namespace platform::smooth
