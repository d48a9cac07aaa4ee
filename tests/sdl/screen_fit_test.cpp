#include "screen_fit.h"

#include <gtest/gtest.h>

namespace {

using platform::screen_fit::fills;
using platform::screen_fit::place;
using platform::screen_fit::Rect;
using platform::screen_fit::Scaling;
using platform::screen_fit::Size;
using platform::screen_fit::window_scale;
using platform::screen_fit::window_size;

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

// By default the screen sits at a whole scale unless that leaves more than a quarter of
// the height black, or the screen does not fit at all; then it fills.
TEST(ScreenFit, DefaultFillsWhereAWholeScaleLeavesMuchUnused) {
  struct Case {
    int w, h;
    bool fills;
  };
  const Case cases[] = {
      {640, 480, false},   {800, 600, false},   {640, 640, false},  // a quarter or less
      {640, 641, true},    {1280, 959, true},                       // just over
      {1366, 768, true},   {1024, 768, true},   {1366, 740, true},  // laptops, and a panel
      {1280, 1024, false}, {1920, 1080, false}, {1920, 1053, false}, {2560, 1440, false},
      {3840, 2160, false}, {639, 480, true},    {640, 479, true},    {320, 240, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fills(Scaling::automatic, c.w, c.h), c.fills) << c.w << "x" << c.h;
    // A scale asked for holds whatever the size.
    EXPECT_FALSE(fills(Scaling::whole, c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_TRUE(fills(Scaling::fill, c.w, c.h)) << c.w << "x" << c.h;
  }
}

TEST(ScreenFit, WindowOpensAtTheScaleAskedForOrAsTheDesktopCallsFor) {
  struct Case {
    int scale;
    Scaling scaling;
    int area_w, area_h;
    Size want;
  };
  const Case cases[] = {
      {3, Scaling::whole, 1366, 740, {1920, 1440}},  // larger than the desktop: as asked
      {0, Scaling::fill, 1366, 740, {986, 740}},
      {0, Scaling::fill, 1920, 1053, {1404, 1053}},
      {0, Scaling::automatic, 1366, 768, {1024, 768}},
      {0, Scaling::automatic, 1024, 740, {986, 740}},
      {0, Scaling::automatic, 320, 240, {320, 240}},  // smaller than the screen
      {0, Scaling::automatic, 1920, 1053, {1280, 960}},
      {0, Scaling::automatic, 800, 600, {640, 480}},
      {0, Scaling::automatic, 0, 0, {640, 480}},  // no desktop size known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_size(c.scale, c.scaling, c.area_w, c.area_h), c.want)
        << c.scale << " in " << c.area_w << "x" << c.area_h;
  }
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
