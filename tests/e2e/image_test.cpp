// The harness's step back from a scaled window to the screen: a fault here would make the
// end-to-end tests pass or fail for nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image.h"

namespace e2e {
namespace {

// A 4x2 screen with a few distinct pixels.
Image small_screen() {
  Image s(4, 2);
  s.at(1, 0)[0] = 0xFF;
  s.at(3, 1)[1] = 0xAA;
  s.at(0, 1)[2] = 0x55;
  return s;
}

Image scaled(const Image& s, int scale, int left, int top, int width, int height) {
  Image w(width, height);
  for (int y = 0; y < s.height * scale; ++y) {
    for (int x = 0; x < s.width * scale; ++x) {
      const std::uint8_t* p = s.at(x / scale, y / scale);
      std::copy(p, p + 3, w.at(left + x, top + y));
    }
  }
  return w;
}

TEST(Unscale, RecoversTheScreenAtAnyWholeScaleWithBars) {
  const Image s = small_screen();
  struct Case {
    int window_w, window_h, scale, left, top;
  };
  for (const Case c : {Case{4, 2, 1, 0, 0}, Case{8, 4, 2, 0, 0}, Case{9, 5, 2, 0, 0},
                       Case{8, 8, 2, 0, 2}, Case{15, 6, 3, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.window_w << "x" << c.window_h);
    const Placement p = place(c.window_w, c.window_h, 4, 2);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
    std::string why;
    EXPECT_EQ(unscale(scaled(s, c.scale, c.left, c.top, c.window_w, c.window_h), 4, 2, why), s)
        << why;
  }
}

TEST(Unscale, RefusesBrokenBlocksLitBarsAndSmallWindows) {
  const Image s = small_screen();
  std::string why;

  Image broken = scaled(s, 2, 0, 2, 8, 8);
  broken.at(3, 3)[0] = 1;  // one window pixel of screen pixel (1, 0)'s block
  EXPECT_EQ(unscale(broken, 4, 2, why).width, 0);
  EXPECT_NE(why.find("block"), std::string::npos) << why;

  Image lit = scaled(s, 2, 0, 2, 8, 8);
  lit.at(7, 7)[2] = 1;  // in the bar below the screen
  EXPECT_EQ(unscale(lit, 4, 2, why).width, 0);
  EXPECT_NE(why.find("not black"), std::string::npos) << why;

  EXPECT_EQ(unscale(Image(3, 2), 4, 2, why).width, 0);
}

TEST(Unscale, DifferenceNamesCountAndRectangle) {
  Image a = small_screen();
  const Image b = small_screen();
  EXPECT_EQ(describe_difference(a, b), "");
  a.at(0, 0)[0] = 9;
  a.at(2, 1)[1] = 9;
  EXPECT_EQ(describe_difference(a, b), "2 pixels differ, within (0,0)-(2,1)");
}

}  // namespace
}  // namespace e2e
