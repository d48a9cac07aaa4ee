// The screen scaled smoothly to fill an output of any size, for --scale fit: each
// output pixel is the average of the screen over the area it covers. That is the same
// as scaling up by a whole number and then down by averaging, so every screen pixel
// counts equally wherever it falls and no column or row comes out wider than another;
// only the edges between colours are blended.
//
// The average is separable: an output pixel's weight for a screen pixel is the width
// it covers of that pixel's column times the height of its row. The weights along each
// axis are made once for the output's size, in integers, and a frame is converted in
// two passes (the screen rows under an output row mixed, then the columns), with the
// sums kept exact so that the rounding is the same as summing every product at once.
// Output pixels over one colour alone, most of any frame, are filled in runs without
// sums, and an output row under the same single screen row as the one above is copied.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/blit.h"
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

class Scaler {
 public:
  // The screen is resampled into `place` from now on. The weights are made again only
  // when the place's size changes (the only time this allocates).
  void set_place(Rect place);
  const Rect& place() const { return place_; }

  // Writes the output pixels of `out` that lie inside the place and inside the target.
  void convert(const Framebuffer& frame, Rect out, const Packing& packing,
               const blit::Target& target);

  // The screen pixels one output pixel covers along an axis, and how much of each: the
  // weights add up to the screen's length along that axis.
  struct Taps {
    static constexpr int most = 8;  // a window at a quarter of the screen needs 5
    int first = 0;
    int count = 0;
    int weight[most]{};
  };

 private:
  Rect place_{};
  int made_w_ = 0, made_h_ = 0;
  std::vector<Taps> columns_, rows_;
  // A row's screen columns with the screen rows under it mixed, per channel, and the
  // one colour of each column that has only one (else mixed_column).
  static constexpr std::uint8_t mixed_column = 0xFF;
  std::uint32_t mixed_[3][Framebuffer::width]{};
  std::uint8_t one_colour_[Framebuffer::width]{};
  // An output row as it is made, one pixel a place column, then put in the output.
  std::vector<std::uint32_t> made_row_;
  // For each screen column c, the first output column whose screen columns all start
  // at c or later, and the first that reaches past c: the output columns over screen
  // columns [a, b) alone are [starting_[a], ended_[b]).
  int starting_[Framebuffer::width + 1]{};
  int ended_[Framebuffer::width + 1]{};
};

}  // namespace platform::smooth
