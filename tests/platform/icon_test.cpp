#include "icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "painter.h"
#include "platform/graphics.h"
#include "standing_pose.h"

namespace platform {
namespace {

const std::uint8_t* pixel(const RgbaImage& icon, int x, int y) {
  return &icon.pixels[static_cast<std::size_t>((y * icon.width + x) * 4)];
}

struct Lit {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int brightest = 0;
};
Lit lit(const RgbaImage& icon) {
  Lit l;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      const int grey = pixel(icon, x, y)[0];
      l.brightest = std::max(l.brightest, grey);
      if (grey == 0) continue;
      l.x0 = std::min(l.x0, x);
      l.y0 = std::min(l.y0, y);
      l.x1 = std::max(l.x1, x + 1);
      l.y1 = std::max(l.y1, y + 1);
    }
  }
  return l;
}

// A solid block, twice as tall as wide, anywhere on the screen: the icon crops to it,
// keeps its aspect, centres it and leaves the margin, whatever the size.
TEST(MakeIcon, CropsCentresAndKeepsTheAspect) {
  auto frame = std::make_unique<Framebuffer>();
  for (int y = 300; y < 420; ++y) {
    for (int x = 40; x < 100; ++x) frame->at(x, y) = white;
  }
  for (const int size : {16, 64, 256}) {
    SCOPED_TRACE(size);
    const RgbaImage icon = make_icon(*frame, size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    const Lit l = lit(icon);
    const int margin = size / 12;
    EXPECT_NEAR(l.y0, margin, 1);
    EXPECT_NEAR(size - l.y1, margin, 1);
    EXPECT_NEAR(l.x1 - l.x0, (l.y1 - l.y0) / 2.0, 1.5);
    EXPECT_NEAR(l.x0, size - l.x1, 1);
    EXPECT_EQ(pixel(icon, size / 2, size / 2)[0], 255);  // inside the block: all lit
  }
}

// The tile is opaque black where nothing is drawn and transparent beyond its rounded
// corners; a frame with nothing lit gives the bare tile.
TEST(MakeIcon, BlankFrameGivesTheRoundedTile) {
  auto frame = std::make_unique<Framebuffer>();
  const RgbaImage icon = make_icon(*frame, 48);
  EXPECT_EQ(lit(icon).brightest, 0);
  EXPECT_EQ(pixel(icon, 0, 0)[3], 0);
  EXPECT_EQ(pixel(icon, 47, 47)[3], 0);
  EXPECT_EQ(pixel(icon, 24, 0)[3], 255);
  EXPECT_EQ(pixel(icon, 24, 24)[3], 255);
}

// The standing figure's 3-pixel lines would shrink to a fraction of a pixel at the
// small sizes and fade to grey; every size must still show some full-white line.
TEST(MakeIcon, TheStandingFigureStaysVisibleAtEverySize) {
  auto frame = std::make_unique<Framebuffer>();
  detail::Painter painter(*frame);
  painter.set_thickness(3);
  fixtures::PainterCanvas canvas{painter};
  fixtures::standing_pose(canvas, 0);
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_GE(lit(make_icon(*frame, size)).brightest, 240);
  }
}

}  // namespace
}  // namespace platform
