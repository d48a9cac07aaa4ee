// Rasterizes lines, circles and arcs into the framebuffer. Every shape is clipped to
// the screen before any pixel is computed, so off-screen parts cost nothing and no
// write lands outside the buffer. The pixels a call sets depend only on its arguments
// and the thickness, which is what lets the program erase a shape by drawing it again
// in black.
#pragma once

#include <cstdint>

#include "platform/framebuffer.h"

namespace platform::detail {

class Painter {
 public:
  explicit Painter(Framebuffer& target) : fb_(target) {}

  void set_color(std::uint8_t color) { color_ = color; }
  // 3 draws 3 px wide; anything else 1 px.
  void set_thickness(int thickness) { thick_ = thickness == 3; }

  // Each returns a rectangle that holds every pixel it set (empty when it set none), so
  // that a display can update just that part.
  Rect draw_line(int x1, int y1, int x2, int y2);
  Rect draw_circle(int cx, int cy, int radius);
  // Counter-clockwise from start to end, in degrees, 0 at 3 o'clock and 90 straight up.
  Rect draw_arc(int cx, int cy, int start_angle, int end_angle, int radius);

 private:
  // A rectangle around a ring's centre, in pixels, y down: where its pixels can lie.
  struct Box {
    long long left, top, right, bottom;
  };
  struct Sector;
  Rect draw_ring(long long cx, long long cy, long long r, const Sector* sector);
  void fill_row(long long y, long long x0, long long x1);
  void fill_row_in_sector(long long y, long long x0, long long x1, long long cx, long long cy,
                          const Sector& sector);

  Framebuffer& fb_;
  // What the rows of the arc being drawn touched.
  Box arc_touched_{};
  std::uint8_t color_ = 15;
  bool thick_ = false;
};

}  // namespace platform::detail
