#include "painter.h"
#include "standing_pose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <utility>

namespace platform::detail {
namespace {

constexpr int W = Framebuffer::width;
constexpr int H = Framebuffer::height;
constexpr std::uint8_t guard_byte = 0xA5;

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// A framebuffer with guard zones on either side: a write that strays outside the
// screen lands in a guard and shows up as a changed byte.
struct Guarded {
  std::array<std::uint8_t, 64 * 1024> before;
  Framebuffer fb;
  std::array<std::uint8_t, 64 * 1024> after;
};

class PainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Guarded>();
    mem_->before.fill(guard_byte);
    mem_->after.fill(guard_byte);
    painter_ = std::make_unique<Painter>(mem_->fb);
    painter_->set_color(15);
  }
  void TearDown() override { EXPECT_TRUE(guards_intact()); }

  bool guards_intact() const {
    const auto untouched = [](const auto& zone) {
      return std::all_of(zone.begin(), zone.end(), [](std::uint8_t b) { return b == guard_byte; });
    };
    return untouched(mem_->before) && untouched(mem_->after);
  }

  Framebuffer& fb() { return mem_->fb; }
  Painter& painter() { return *painter_; }

  PixelSet lit() const {
    PixelSet out;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        if (mem_->fb.at(x, y) != 0) out.insert({x, y});
      }
    }
    return out;
  }

  // Clears the screen, draws, and returns what was set.
  PixelSet draw(int thickness, const std::function<void(Painter&)>& shape) {
    fb().clear();
    painter().set_thickness(thickness);
    painter().set_color(15);
    shape(painter());
    return lit();
  }

  std::unique_ptr<Guarded> mem_;
  std::unique_ptr<Painter> painter_;
};

PixelSet shifted(const PixelSet& in, int dx, int dy) {
  PixelSet out;
  for (auto [x, y] : in) {
    x += dx;
    y += dy;
    if (x >= 0 && x < W && y >= 0 && y < H) out.insert({x, y});
  }
  return out;
}

double distance(Pixel p, int cx, int cy) {
  return std::hypot(p.first - cx, p.second - cy);
}

TEST_F(PainterTest, StraightLinesAreOneOrThreePixelsAcross) {
  struct Case {
    int x1, y1, x2, y2, thickness;
    int min_x, min_y, max_x, max_y;
  };
  const Case cases[] = {
      {10, 100, 50, 100, 1, 10, 100, 50, 100},  // horizontal
      {10, 100, 50, 100, 3, 10, 99, 50, 101},   // widened across, not along
      {200, 20, 200, 80, 1, 200, 20, 200, 80},  // vertical
      {200, 20, 200, 80, 3, 199, 20, 201, 80},
      {300, 300, 300, 300, 1, 300, 300, 300, 300},  // a point
      {300, 300, 300, 300, 3, 300, 299, 300, 301},
  };
  for (const Case& c : cases) {
    const PixelSet px = draw(c.thickness, [&](Painter& p) { p.draw_line(c.x1, c.y1, c.x2, c.y2); });
    const std::size_t area =
        static_cast<std::size_t>((c.max_x - c.min_x + 1) * (c.max_y - c.min_y + 1));
    ASSERT_EQ(px.size(), area) << c.x1 << "," << c.y1 << " " << c.thickness;
    EXPECT_EQ(*px.begin(), Pixel(c.min_x, c.min_y));
    EXPECT_EQ(*px.rbegin(), Pixel(c.max_x, c.max_y));
  }
}

TEST_F(PainterTest, SlopedLinesStepOncePerMajorPixelAndThickenAcrossIt) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // x-major and y-major, rising and falling, in both directions of drawing.
  const Case cases[] = {{320, 322, 363, 392}, {363, 392, 320, 322}, {353, 189, 360, 210},
                        {320, 248, 372, 327}, {10, 10, 200, 47},    {200, 47, 10, 10},
                        {100, 400, 400, 300}, {50, 50, 90, 90}};
  for (const Case& c : cases) {
    const bool x_major = std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1);
    const int len = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
    const PixelSet thin = draw(1, [&](Painter& p) { p.draw_line(c.x1, c.y1, c.x2, c.y2); });
    EXPECT_EQ(thin.size(), static_cast<std::size_t>(len + 1));
    EXPECT_TRUE(thin.count({c.x1, c.y1}) && thin.count({c.x2, c.y2}));
    // One pixel per major coordinate, each within half a pixel of the ideal line.
    for (auto [x, y] : thin) {
      const double t =
          x_major ? double(x - c.x1) / (c.x2 - c.x1) : double(y - c.y1) / (c.y2 - c.y1);
      const double ideal = x_major ? c.y1 + t * (c.y2 - c.y1) : c.x1 + t * (c.x2 - c.x1);
      EXPECT_LE(std::abs((x_major ? y : x) - ideal), 0.5 + 1e-9);
    }
    // The thick line is the thin one with a neighbour on each side across the major axis.
    const PixelSet thick = draw(3, [&](Painter& p) { p.draw_line(c.x1, c.y1, c.x2, c.y2); });
    PixelSet expected;
    for (auto [x, y] : thin) {
      for (int k = -1; k <= 1; ++k) expected.insert(x_major ? Pixel{x, y + k} : Pixel{x + k, y});
    }
    EXPECT_EQ(thick, expected);
    // The reverse call sets the same pixels.
    EXPECT_EQ(thick, draw(3, [&](Painter& p) { p.draw_line(c.x2, c.y2, c.x1, c.y1); }));
  }
}

TEST_F(PainterTest, CirclesAreRoundAndOfTheirThickness) {
  for (int r : {3, 35, 52, 100, 200}) {
    const int cx = 320, cy = 240;
    for (int thickness : {1, 3}) {
      const PixelSet px = draw(thickness, [&](Painter& p) { p.draw_circle(cx, cy, r); });
      // Square pixels: the same outline under a swap of x and y and under mirroring.
      for (auto [x, y] : px) {
        const int dx = x - cx, dy = y - cy;
        ASSERT_TRUE(px.count({cx + dy, cy + dx})) << r;
        ASSERT_TRUE(px.count({cx - dx, cy + dy})) << r;
        ASSERT_TRUE(px.count({cx + dx, cy - dy})) << r;
      }
      // Every pixel lies in a band of the thickness around the radius.
      const double lo = thickness == 3 ? r - 1.5 : r - 1.0;
      const double hi = thickness == 3 ? r + 1.5 : r + 0.5;
      for (const Pixel& p : px) {
        ASSERT_GE(distance(p, cx, cy), lo) << r;
        ASSERT_LT(distance(p, cx, cy), hi) << r;
      }
      // Across the rightmost point the outline is exactly `thickness` pixels.
      int run = 0;
      for (int x = cx; x < W; ++x) run += px.count({x, cy}) ? 1 : 0;
      EXPECT_EQ(run, thickness) << r;
      EXPECT_TRUE(px.count({cx + r, cy}) && px.count({cx, cy - r}));
    }
  }
}

// The 3 px outline holds exactly the pixels whose centres lie within 1.5 of the radius,
// (2r - 3)^2 <= 4 (dx^2 + dy^2) < (2r + 3)^2, at every radius, whole or clipped at an
// edge, and so do the upper and lower half arcs drawn together. A row extent one pixel
// short (a square root off by one where the limit is a perfect square) shows here.
TEST_F(PainterTest, ThickCircleIsExactlyTheBandAroundItsRadius) {
  const Pixel centres[] = {{320, 240}, {300, 20}, {30, 470}, {620, 200}};
  const std::function<void(Painter&, int, int, int)> outlines[] = {
      [](Painter& p, int cx, int cy, int r) { p.draw_circle(cx, cy, r); },
      [](Painter& p, int cx, int cy, int r) {
        p.draw_arc(cx, cy, 0, 180, r);
        p.draw_arc(cx, cy, 180, 360, r);
      },
  };
  for (int r = 0; r <= 130; ++r) {
    for (auto [cx, cy] : centres) {
      for (std::size_t shape = 0; shape < std::size(outlines); ++shape) {
        draw(3, [&](Painter& p) { outlines[shape](p, cx, cy, r); });
        long in_band = 0;
        for (int y = std::max(cy - r - 2, 0); y <= std::min(cy + r + 2, H - 1); ++y) {
          for (int x = std::max(cx - r - 2, 0); x <= std::min(cx + r + 2, W - 1); ++x) {
            const long d4 = 4L * ((x - cx) * (x - cx) + (y - cy) * (y - cy));
            const bool band = (2 * r < 3 || (2L * r - 3) * (2L * r - 3) <= d4) &&
                              d4 < (2L * r + 3) * (2L * r + 3);
            in_band += band ? 1 : 0;
            ASSERT_EQ(fb().at(x, y) != 0, band)
                << (shape == 0 ? "circle" : "half arcs") << " r " << r << " centre " << cx << ","
                << cy << " pixel " << x << "," << y;
          }
        }
        const auto set = std::count_if(fb().pixels.begin(), fb().pixels.end(),
                                       [](std::uint8_t c) { return c != 0; });
        ASSERT_EQ(set, in_band) << "pixels set outside the ring's box, r " << r;
      }
    }
  }
}

TEST_F(PainterTest, ThinCircleHasNoDoubledPixels) {
  const PixelSet px = draw(1, [](Painter& p) { p.draw_circle(320, 240, 150); });
  for (auto [x, y] : px) {
    EXPECT_FALSE(px.count({x + 1, y}) && px.count({x, y + 1}) && px.count({x + 1, y + 1}))
        << x << "," << y;
  }
}

TEST_F(PainterTest, SmallAndNegativeRadii) {
  EXPECT_EQ(draw(1, [](Painter& p) { p.draw_circle(100, 100, 0); }), (PixelSet{{100, 100}}));
  const PixelSet disk = draw(3, [](Painter& p) { p.draw_circle(100, 100, 0); });
  EXPECT_EQ(disk.size(), 9u);  // a 3x3 dot
  EXPECT_TRUE(disk.count({99, 99}) && disk.count({101, 101}));
  EXPECT_TRUE(draw(3, [](Painter& p) { p.draw_circle(100, 100, -1); }).empty());
  EXPECT_TRUE(draw(3, [](Painter& p) { p.draw_arc(100, 100, 0, 90, -5); }).empty());
}

TEST_F(PainterTest, ArcsRunCounterClockwiseFromThreeOClock) {
  const int cx = 320, cy = 240, r = 100;
  struct Case {
    int start, end;
    bool right, left, up, down;  // which half-planes (screen y grows down) hold pixels
  };
  const Case cases[] = {
      {0, 90, true, false, true, false},    {90, 180, false, true, true, false},
      {180, 270, false, true, false, true}, {270, 360, true, false, false, true},
      {300, 60, true, false, true, true},  // an end below the start wraps through 0
      {-60, 60, true, false, true, true},  // negative angles are taken modulo 360
      {45, 135, true, true, true, false},
  };
  for (const Case& c : cases) {
    const PixelSet px = draw(1, [&](Painter& p) { p.draw_arc(cx, cy, c.start, c.end, r); });
    ASSERT_FALSE(px.empty());
    bool right = false, left = false, up = false, down = false;
    for (auto [x, y] : px) {
      right |= x > cx + 1;
      left |= x < cx - 1;
      up |= y < cy - 1;
      down |= y > cy + 1;
    }
    EXPECT_EQ(right, c.right) << c.start << ".." << c.end;
    EXPECT_EQ(left, c.left) << c.start << ".." << c.end;
    EXPECT_EQ(up, c.up) << c.start << ".." << c.end;
    EXPECT_EQ(down, c.down) << c.start << ".." << c.end;
  }
  // The end points of a quarter arc are on the axes.
  const PixelSet q = draw(1, [&](Painter& p) { p.draw_arc(cx, cy, 0, 90, r); });
  EXPECT_TRUE(q.count({cx + r, cy}) && q.count({cx, cy - r}));
}

TEST_F(PainterTest, ArcRangesComposeIntoTheCircle) {
  for (int thickness : {1, 3}) {
    const auto arc = [&](int a, int b) {
      return draw(thickness, [&](Painter& p) { p.draw_arc(300, 200, a, b, 52); });
    };
    const PixelSet circle = draw(thickness, [](Painter& p) { p.draw_circle(300, 200, 52); });
    EXPECT_EQ(arc(0, 360), circle);
    EXPECT_EQ(arc(-90, 270), circle);
    PixelSet quarters;
    for (int a = 0; a < 360; a += 90) {
      const PixelSet part = arc(a, a + 90);
      quarters.insert(part.begin(), part.end());
    }
    EXPECT_EQ(quarters, circle);
    // Modulo 360, in either sign, and the wrap through 0 as the two pieces around it.
    EXPECT_EQ(arc(245, 270), arc(245 - 720, 270 - 720));
    EXPECT_EQ(arc(245, 270), arc(245 + 360, 270 + 360));
    PixelSet pieces = arc(300, 360);
    const PixelSet tail = arc(0, 60);
    pieces.insert(tail.begin(), tail.end());
    EXPECT_EQ(arc(300, 60), pieces);
    // Each pixel of an arc has its centre inside the angle range, and each other pixel
    // of the circle outside it (give or take the rounding of the bounds' directions).
    const std::pair<int, int> ranges[] = {{0, 40}, {140, 180}, {245, 270}, {270, 295}, {300, 60}};
    for (auto [a, b] : ranges) {
      const PixelSet part = arc(a, b);
      const double sweep = b > a ? b - a : b - a + 360;
      for (const Pixel& p : circle) {
        double from_start = std::atan2(200 - p.second, p.first - 300) * 180 / std::numbers::pi - a;
        from_start = std::fmod(from_start + 720, 360);
        if (part.count(p)) {
          EXPECT_TRUE(from_start <= sweep + 1e-3 || from_start >= 360 - 1e-3) << a << ".." << b;
        } else {
          EXPECT_TRUE(from_start >= sweep - 1e-3 && from_start <= 360 - 1e-3) << a << ".." << b;
        }
      }
    }
  }
}

// The part of a shape on the screen is the same whatever happens off it: the shape drawn
// where it fits, moved over, is the clipped shape.
TEST_F(PainterTest, ClippingKeepsExactlyTheVisiblePart) {
  struct Case {
    const char* name;
    int dx, dy;  // how far the clipped copy is moved from the one that fits
  };
  const Case edges[] = {{"left", -300, 0},  {"right", 300, 0},      {"top", 0, -200},
                        {"bottom", 0, 220}, {"corner", -290, -210}, {"far corner", 300, 220}};
  const std::function<void(Painter&, int, int)> shapes[] = {
      [](Painter& p, int dx, int dy) { p.draw_line(200 + dx, 150 + dy, 440 + dx, 330 + dy); },
      [](Painter& p, int dx, int dy) { p.draw_line(300 + dx, 100 + dy, 340 + dx, 380 + dy); },
      [](Painter& p, int dx, int dy) { p.draw_circle(320 + dx, 240 + dy, 100); },
      [](Painter& p, int dx, int dy) { p.draw_arc(320 + dx, 240 + dy, 200, 100, 90); },
  };
  for (int thickness : {1, 3}) {
    for (const auto& shape : shapes) {
      const PixelSet whole = draw(thickness, [&](Painter& p) { shape(p, 0, 0); });
      ASSERT_FALSE(whole.empty());
      for (const Case& e : edges) {
        const PixelSet clipped = draw(thickness, [&](Painter& p) { shape(p, e.dx, e.dy); });
        EXPECT_EQ(clipped, shifted(whole, e.dx, e.dy)) << e.name << " thickness " << thickness;
      }
    }
  }
}

TEST_F(PainterTest, FarOffScreenDrawsOnlyWhatCrossesTheScreen) {
  // Wholly off the screen: nothing.
  const std::function<void(Painter&)> invisible[] = {
      [](Painter& p) { p.draw_line(-32768, -32768, -1, -32768); },
      [](Painter& p) { p.draw_line(32767, 0, 32767, 479); },
      [](Painter& p) { p.draw_line(-32768, 32767, 32767, 32767); },
      [](Painter& p) { p.draw_circle(-32768, -32768, 32767); },
      [](Painter& p) { p.draw_circle(320, 240, 32767); },  // the screen lies inside it
      [](Painter& p) { p.draw_arc(32767, 32767, 0, 360, 1000); },
      [](Painter& p) { p.draw_line(INT_MIN, INT_MIN, INT_MIN, INT_MAX); },
      [](Painter& p) { p.draw_circle(INT_MAX, INT_MIN, INT_MAX); },
  };
  for (int thickness : {1, 3}) {
    for (const auto& shape : invisible) EXPECT_TRUE(draw(thickness, shape).empty());
  }
  // Across the whole screen from far away: the visible part is where the line runs.
  PixelSet diag = draw(3, [](Painter& p) { p.draw_line(-32768, -32768, 32767, 32767); });
  ASSERT_FALSE(diag.empty());
  for (auto [x, y] : diag) EXPECT_LE(std::abs(x - y), 1);
  EXPECT_TRUE(diag.count({0, 0}) && diag.count({479, 479}));
  // A huge circle whose top dips into the screen shows as a nearly flat band.
  const PixelSet top = draw(3, [](Painter& p) { p.draw_circle(320, 32767, 32767 - 240); });
  ASSERT_FALSE(top.empty());
  bool left_edge = false;
  for (auto [x, y] : top) {
    EXPECT_GE(y, 239);
    EXPECT_LE(y, 244);
    left_edge |= x == 0;
  }
  EXPECT_TRUE(top.count({320, 239}) && top.count({320, 241}) && !top.count({320, 242}));
  EXPECT_TRUE(left_edge);
  // Huge arcs and coordinates beyond 16 bits are pinned, not wrapped.
  const PixelSet pinned = draw(1, [](Painter& p) { p.draw_line(100, 100, 1 << 20, 100); });
  EXPECT_EQ(pinned.size(), static_cast<std::size_t>(W - 100));
}

TEST_F(PainterTest, DrawingAgainInBlackLeavesTheScreenBlack) {
  // A standing figure, the same figure half off each edge, and some odd shapes.
  const auto pose = [](Painter& p, int dx) {
    fixtures::PainterCanvas canvas{p};
    fixtures::standing_pose(canvas, dx);
    p.draw_arc(100 + dx, 400, 300, 20, 80);
    p.draw_arc(500 + dx, 100, 10, 10, 30);
    p.draw_circle(320 + dx, 240, 400);
  };
  for (int thickness : {1, 3}) {
    for (int dx : {0, -320, 320, -380, 400}) {
      fb().clear();
      painter().set_thickness(thickness);
      painter().set_color(15);
      pose(painter(), dx);
      EXPECT_FALSE(lit().empty());
      painter().set_color(0);
      pose(painter(), dx);
      EXPECT_TRUE(lit().empty()) << "thickness " << thickness << " dx " << dx;
    }
  }
}

// A display converts only the rectangle a call reports: a pixel outside it would stay
// stale on the screen. Shapes within the screen report exactly their pixels' bounds
// (an arc may report a little more); shapes that leave it, no less than theirs.
TEST_F(PainterTest, EveryCallReportsARectangleHoldingThePixelsItSet) {
  std::mt19937 rng(7);
  const auto coord = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
  const auto bounds = [](const PixelSet& px) {
    Rect r;
    for (auto [x, y] : px) r = united(r, {x, y, 1, 1});
    return r;
  };
  for (int i = 0; i < 3000; ++i) {
    fb().clear();
    painter().set_thickness(i % 2 == 0 ? 3 : 1);
    const int x = coord(-100, W + 100), y = coord(-100, H + 100);
    Rect got;
    bool exact = false;
    switch (i % 4) {
      case 0:
        got = painter().draw_line(x, y, coord(-400, W + 400), coord(-400, H + 400));
        break;
      case 1: {
        // Within the screen across its length, as a figure's lines are.
        const int x2 = coord(1, W - 2), y2 = coord(1, H - 2);
        got = painter().draw_line(coord(1, W - 2), coord(1, H - 2), x2, y2);
        exact = true;
        break;
      }
      case 2: {
        const int r = coord(0, 300);
        got = painter().draw_circle(x, y, r);
        exact = x - r - 1 >= 0 && x + r + 1 < W && y - r - 1 >= 0 && y + r + 1 < H;
        break;
      }
      default:
        got = painter().draw_arc(x, y, coord(-400, 400), coord(-400, 400), coord(0, 300));
        break;
    }
    const Rect want = bounds(lit());
    if (exact) {
      EXPECT_EQ(got, want) << "shape " << i;
    } else {
      EXPECT_EQ(intersected(got, want), want) << "shape " << i;
    }
  }
}

}  // namespace
}  // namespace platform::detail
