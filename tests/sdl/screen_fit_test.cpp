#include "screen_fit.h"

#include <gtest/gtest.h>

namespace {

using platform::screen_fit::place;
using platform::screen_fit::Rect;
using platform::screen_fit::window_scale;

TEST(ScreenFit, WindowOpensAtTheLargestWholeScaleThatFits) {
  struct Case {
    int w, h, want;
  };
  const Case cases[] = {
      {640, 480, 1},   {1279, 1024, 1},                   // a pixel short of double width
      {1280, 959, 1},  {1280, 960, 2},  {1920, 1053, 2},  // full HD less a panel
      {2560, 1440, 3}, {3840, 2160, 4}, {7680, 1000, 2},  // limited by height
      {800, 400, 1},   {0, 0, 1},       {-5, 100, 1},     // smaller than the screen
  };
  for (const Case& c : cases) EXPECT_EQ(window_scale(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(ScreenFit, ScreenIsCentredWithAspectKept) {
  struct Case {
    int w, h;
    Rect want;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1280, 960, {0, 0, 1280, 960}},
      // Whole-number scales while the screen fits at least once: bars on all sides.
      {1920, 1080, {320, 60, 1280, 960}},
      {1000, 500, {180, 10, 640, 480}},
      {700, 2000, {30, 760, 640, 480}},
      // Smaller than the screen: shrunk to fit, bars on one pair of sides.
      {320, 240, {0, 0, 320, 240}},
      {600, 480, {0, 15, 600, 450}},
      {640, 300, {120, 0, 400, 300}},
      {1, 1, {0, 0, 1, 1}},
      {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rect r = place(c.w, c.h);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h << ": got " << r.x << "," << r.y << " " << r.w << "x"
                         << r.h;
  }
}

}  // namespace
