// The smooth scale of --scale fit: every screen pixel counts equally wherever it lands,
// colours come through exactly where nothing is blended, and updating only the part
// that changed gives the same window as painting it whole.
#include "smooth.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "screen_fit.h"

namespace {

using platform::Framebuffer;
using platform::Rect;
namespace smooth = platform::smooth;
namespace screen_fit = platform::screen_fit;

constexpr smooth::Packing argb{16, 8, 0, 0xFF000000u};
constexpr std::uint32_t untouched = 0x12345678;

struct Output {
  int w, h, stride;
  std::vector<std::uint32_t> pixels;
  Output(int w_, int h_)
      : w(w_), h(h_), stride(w_ + 3), pixels(std::size_t(stride) * h_, untouched) {}
  platform::blit::Target target() { return {pixels.data(), stride * 4, w, h}; }
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * stride + x]; }
  int green(int x, int y) const { return static_cast<int>((at(x, y) >> 8) & 0xFF); }
  bool operator==(const Output& o) const { return pixels == o.pixels; }
};

std::uint32_t packed(int index) {
  const platform::Rgb c = platform::palette[static_cast<std::size_t>(index)];
  return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// Vertical white lines 3 pixels wide, 7 apart, on black, as the figure's strokes are.
std::unique_ptr<Framebuffer> stripes() {
  auto f = std::make_unique<Framebuffer>();
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) f->at(x, y) = (x % 7) < 3 ? 15 : 0;
  }
  return f;
}

// Sizes of the screen's aspect that are no whole multiple of it, up and down (as
// screen_fit::fill gives them, here from the output's corner).
const Rect places[] = {{0, 0, 933, 699}, {0, 0, 986, 740}, {0, 0, 1365, 1024},
                       {0, 0, 500, 375}, {0, 0, 161, 120}};

// The ink of each screen column reaches the window in full, whatever its position: the
// window's columns that cover a stretch of the screen hold that stretch's ink, scaled
// by the area a screen pixel takes. A nearest-pixel scale would give some lines one
// more column than others.
TEST(Smooth, EveryColumnCountsTheSame) {
  const auto f = stripes();
  for (const Rect& place : places) {
    Output out(place.w, place.h);
    smooth::convert(*f, place, place, argb, out.target());
    const double scale_x = place.w / 640.0;
    // Along one row, the ink in the window's columns up to each column edge, against
    // the screen's ink up to the same point.
    const int y = place.h / 2;
    double window_ink = 0;
    double worst = 0;
    for (int x = 0; x < place.w; ++x) {
      window_ink += out.green(x, y) / 255.0;
      const double edge = (x + 1) / scale_x;  // in screen pixels
      double screen_ink = 0;
      for (int sx = 0; sx < 640; ++sx) {
        const double covered = std::clamp(edge - sx, 0.0, 1.0);
        screen_ink += ((sx % 7) < 3 ? 1.0 : 0.0) * covered;
      }
      worst = std::max(worst, std::abs(window_ink - screen_ink * scale_x));
    }
    // Rounding each pixel to 8 bits is all that may differ (a nearest-pixel scale is
    // off by more than a whole pixel's ink).
    EXPECT_LT(worst, 0.25) << place.w << "x" << place.h;
  }
}

// Where the screen is one colour all round, the window shows that colour exactly; in
// between, a blend of the colours around.
TEST(Smooth, UniformAreasKeepTheirColour) {
  auto f = std::make_unique<Framebuffer>();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) f->at(x, y) = static_cast<std::uint8_t>((x / 40 + y / 40) % 16);
  }
  for (const Rect& place : places) {
    Output out(place.w, place.h);
    smooth::convert(*f, place, place, argb, out.target());
    for (int y = 0; y < place.h; ++y) {
      for (int x = 0; x < place.w; ++x) {
        // The screen pixels this output pixel covers, with a pixel's margin.
        const int x0 = std::max(0, x * 640 / place.w - 1),
                  x1 = std::min(639, (x + 1) * 640 / place.w + 1);
        const int y0 = std::max(0, y * 480 / place.h - 1),
                  y1 = std::min(479, (y + 1) * 480 / place.h + 1);
        const int c = f->at(x0, y0);
        if (f->at(x1, y0) == c && f->at(x0, y1) == c && f->at(x1, y1) == c) {
          ASSERT_EQ(out.at(x, y), packed(c))
              << place.w << "x" << place.h << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Smooth, UpdatingTheChangedRegionGivesTheFullRepaint) {
  auto a = std::make_unique<Framebuffer>();
  std::mt19937 rng(5);
  for (auto& p : a->pixels) p = static_cast<std::uint8_t>(rng() % 16);
  auto b = std::make_unique<Framebuffer>(*a);
  for (int y = 121; y < 395; ++y) {
    for (int x = 213; x < 391; ++x) b->at(x, y) = static_cast<std::uint8_t>((x * y) % 16);
  }
  const Rect area{213, 121, 178, 274};
  for (const Rect& place : places) {
    Output full(place.w, place.h), step(place.w, place.h);
    smooth::convert(*b, place, place, argb, full.target());
    smooth::convert(*a, place, place, argb, step.target());
    smooth::convert(*b, place, smooth::output_of(area, place), argb, step.target());
    EXPECT_TRUE(step == full) << place.w << "x" << place.h;
  }
}

TEST(Smooth, FillKeepsTheAspectAndCentres) {
  EXPECT_EQ(screen_fit::fill(933, 700), (Rect{0, 0, 933, 699}));
  EXPECT_EQ(screen_fit::fill(1366, 740), (Rect{190, 0, 986, 740}));
  EXPECT_EQ(screen_fit::fill(1280, 1024), (Rect{0, 32, 1280, 960}));
  EXPECT_EQ(screen_fit::window_size(0, true, 1366, 740), (screen_fit::Size{986, 740}));
  EXPECT_EQ(screen_fit::window_size(3, false, 1366, 740), (screen_fit::Size{1920, 1440}));
  EXPECT_EQ(screen_fit::window_size(0, false, 1366, 740), (screen_fit::Size{640, 480}));
}

}  // namespace
