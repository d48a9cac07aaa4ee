#include "platform/screen_fit.h"

#include <gtest/gtest.h>

namespace {

using platform::screen_fit::fills;
using platform::screen_fit::Frame;
using platform::screen_fit::place;
using platform::screen_fit::Point;
using platform::screen_fit::Rect;
using platform::screen_fit::Scaling;
using platform::screen_fit::Size;
using platform::screen_fit::window_corner;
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

// A window opens at the largest whole scale that fits the usable area with its frame,
// however much of the area that leaves unused, and is shrunk to fit only where not even
// scale 1 does.
TEST(ScreenFit, WindowOpensAtTheScaleAskedForOrAsTheDesktopCallsFor) {
  struct Case {
    int scale;
    Scaling scaling;
    int area_w, area_h;
    Frame frame;
    Size want;
  };
  const Frame none{};
  const Frame bar{1, 1, 20, 5};  // a title bar, thin borders and a grip at the bottom
  const Case cases[] = {
      {3, Scaling::whole, 1366, 740, none, {1920, 1440}},  // larger than the desktop: as asked
      {2, Scaling::whole, 1366, 768, bar, {1280, 960}},
      {0, Scaling::fill, 1366, 740, none, {986, 740}},
      {0, Scaling::fill, 1920, 1053, none, {1404, 1053}},
      {0, Scaling::fill, 1366, 768, bar, {990, 743}},
      {0, Scaling::automatic, 1366, 768, none, {640, 480}},  // laptops: scale 1, not filled
      {0, Scaling::automatic, 1366, 768, bar, {640, 480}},
      {0, Scaling::automatic, 1024, 740, none, {640, 480}},
      {0, Scaling::automatic, 1920, 1080, bar, {1280, 960}},
      {0, Scaling::automatic, 1920, 1053, none, {1280, 960}},
      {0, Scaling::automatic, 1920, 980, bar, {640, 480}},   // a tall panel: scale 2 misses
      {0, Scaling::automatic, 1282, 985, bar, {1280, 960}},  // exactly
      {0, Scaling::automatic, 1282, 984, bar, {640, 480}},   // a row short
      {0, Scaling::automatic, 640, 480, none, {640, 480}},
      {0, Scaling::automatic, 642, 505, bar, {640, 480}},
      // Not even scale 1 fits: the largest size of the screen's aspect.
      {0, Scaling::automatic, 641, 504, bar, {638, 479}},
      {0, Scaling::automatic, 320, 240, none, {320, 240}},
      {0, Scaling::automatic, 320, 240, bar, {286, 215}},
      {0, Scaling::automatic, 800, 400, none, {533, 400}},
      {0, Scaling::automatic, 0, 0, bar, {640, 480}},  // no desktop size known
      {0, Scaling::automatic, 20, 20, bar, {1, 1}},    // a frame larger than the desktop
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_size(c.scale, c.scaling, c.area_w, c.area_h, c.frame), c.want)
        << c.scale << " in " << c.area_w << "x" << c.area_h << " framed " << c.frame.top;
  }
}

// The frame is centred in the usable area, which may lie anywhere on the screen (a
// panel at the top or left); a window too large for it has its frame's corner there.
TEST(ScreenFit, WindowFrameIsCentredInTheUsableArea) {
  struct Case {
    Size size;
    Frame frame;
    Rect area;
    Point want;
  };
  const Frame bar{1, 1, 20, 5};
  const Case cases[] = {
      {{640, 480}, {}, {0, 0, 1366, 768}, {363, 144}},
      {{640, 480}, bar, {0, 0, 1366, 768}, {362, 131}},
      {{640, 480}, bar, {0, 100, 1920, 980}, {639, 337}},
      {{1280, 960}, bar, {0, 0, 1920, 1080}, {319, 47}},
      {{286, 215}, bar, {0, 0, 320, 240}, {16, 0}},
      {{1920, 1440}, bar, {50, 30, 1366, 740}, {50, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_corner(c.size, c.frame, c.area), c.want)
        << c.size.w << "x" << c.size.h << " in " << c.area.w << "x" << c.area.h << "+" << c.area.x
        << "+" << c.area.y;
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
