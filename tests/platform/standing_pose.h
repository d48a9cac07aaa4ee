// The standing figure of start-up (scale 35, head at (320, 200)) as the drawing calls
// it makes, for tests and benchmarks of the rasterizer.
#pragma once

#include "painter.h"

namespace platform::fixtures {

// The standing figure at scale 35, head at (320, 200), moved `dx` pixels along.
template <typename Canvas>
void standing_pose(Canvas& c, int dx) {
  c.circle(320 + dx, 200, 35);
  c.line(353 + dx, 189, 360 + dx, 210);
  c.line(360 + dx, 210, 353 + dx, 210);
  c.circle(344 + dx, 185, 3);
  c.arc(346 + dx, 170, 245, 270, 52);
  c.arc(272 + dx, 166, 0, 40, 35);
  c.arc(285 + dx, 165, 0, 40, 35);
  c.arc(297 + dx, 166, 0, 40, 35);
  c.line(320 + dx, 235, 320 + dx, 322);
  c.line(320 + dx, 322, 363 + dx, 392);
  c.line(363 + dx, 392, 382 + dx, 389);
  c.line(320 + dx, 322, 305 + dx, 357);
  c.line(305 + dx, 357, 276 + dx, 387);
  c.line(276 + dx, 387, 293 + dx, 394);
  c.line(320 + dx, 248, 372 + dx, 327);
  c.circle(374 + dx, 330, 3);
  c.line(320 + dx, 248, 293 + dx, 340);
  c.circle(292 + dx, 342, 3);
}

// Draws straight into a painter, gathering what the calls changed.
struct PainterCanvas {
  platform::detail::Painter& p;
  Rect changed{};
  void circle(int x, int y, int r) { changed = united(changed, p.draw_circle(x, y, r)); }
  void line(int x1, int y1, int x2, int y2) {
    changed = united(changed, p.draw_line(x1, y1, x2, y2));
  }
  void arc(int x, int y, int a, int b, int r) {
    changed = united(changed, p.draw_arc(x, y, a, b, r));
  }
};

}  // namespace platform::fixtures
