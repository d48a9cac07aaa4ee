// The smooth scale of --scale fit: every screen pixel counts equally wherever it lands,
// colours come through exactly where nothing is blended, and updating only the part
// that changed gives the same window as painting it whole.
#include "smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/screen_fit.h"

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

void convert(const Framebuffer& f, Rect place, Rect out, Output& to) {
  smooth::Scaler scaler;
  scaler.set_place(place);
  scaler.convert(f, out, argb, to.target());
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
const Rect places[] = {
    {0, 0, 933, 699}, {0, 0, 986, 740}, {0, 0, 1365, 1024}, {0, 0, 500, 375}, {0, 0, 161, 120}};

// The ink of each screen column reaches the window in full, whatever its position: the
// window's columns that cover a stretch of the screen hold that stretch's ink, scaled
// by the area a screen pixel takes. A nearest-pixel scale would give some lines one
// more column than others.
TEST(Smooth, EveryColumnCountsTheSame) {
  const auto f = stripes();
  for (const Rect& place : places) {
    Output out(place.w, place.h);
    convert(*f, place, place, out);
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
    convert(*f, place, place, out);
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
    convert(*b, place, place, full);
    convert(*a, place, place, step);
    convert(*b, place, smooth::output_of(area, place), step);
    EXPECT_TRUE(step == full) << place.w << "x" << place.h;
  }
}

// The average of the screen under one output pixel of a screen resampled to w x h,
// summed over every screen pixel it overlaps. Lengths are in units where the screen is
// w (across) and h (down) long in screen pixels and 640 and 480 in output pixels, so
// every overlap is a whole number.
std::uint32_t reference(const Framebuffer& f, int w, int h, int x, int y) {
  const auto overlap = [](long lo_a, long hi_a, long lo_b, long hi_b) {
    return std::max(0L, std::min(hi_a, hi_b) - std::max(lo_a, lo_b));
  };
  std::uint64_t r = 0, g = 0, b = 0;
  // Only the screen pixels near the output pixel can overlap it.
  for (int sy = std::max(0, y * 480 / h - 1); sy <= std::min(479, (y + 1) * 480 / h + 1); ++sy) {
    const long wy = overlap(long(y) * 480, long(y + 1) * 480, long(sy) * h, long(sy + 1) * h);
    if (wy == 0) continue;
    for (int sx = std::max(0, x * 640 / w - 1); sx <= std::min(639, (x + 1) * 640 / w + 1); ++sx) {
      const long wx = overlap(long(x) * 640, long(x + 1) * 640, long(sx) * w, long(sx + 1) * w);
      if (wx == 0) continue;
      const platform::Rgb c = platform::palette[f.at(sx, sy) & 0x0F];
      r += std::uint64_t(wx * wy) * c.r;
      g += std::uint64_t(wx * wy) * c.g;
      b += std::uint64_t(wx * wy) * c.b;
    }
  }
  const std::uint64_t area = 640 * 480;  // of one output pixel, in these units
  const auto round = [&](std::uint64_t v) { return std::uint32_t((v + area / 2) / area); };
  return 0xFF000000u | round(r) << 16 | round(g) << 8 | round(b);
}

// Random frames through one scaler whose place changes size (its weights made anew) and
// comes back to an earlier size, each converting a random rectangle that may reach past
// the place: every pixel inside both is the reference's, and nothing else is written.
TEST(Smooth, MatchesThePlainAverageEverywhere) {
  std::mt19937 rng(20);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto f = std::make_unique<Framebuffer>();
  std::vector<Rect> places = {{0, 0, 1440, 1080}, {3, 0, 1024, 768}, {0, 5, 161, 120},
                              {7, 2, 1280, 960},  {0, 0, 933, 699},  {1, 1, 1440, 1080}};
  for (int i = 0; i < 8; ++i)
    places.push_back({pick(0, 9), pick(0, 9), pick(160, 1500), pick(120, 1100)});
  smooth::Scaler scaler;
  for (const Rect& place : places) {
    // Noise, with patches of one colour, so that both mixed and copied pixels are seen.
    for (auto& p : f->pixels) p = static_cast<std::uint8_t>(pick(0, 15));
    for (int k = 0; k < 4; ++k) {
      const int x0 = pick(0, 600), y0 = pick(0, 440), c = pick(0, 15);
      for (int y = y0; y < y0 + 40; ++y) {
        for (int x = x0; x < x0 + 40; ++x) f->at(x, y) = static_cast<std::uint8_t>(c);
      }
    }
    Output out(place.x + place.w + 4, place.y + place.h + 2);
    const int w = pick(1, 300), h = pick(1, 300);
    const Rect rect{pick(-20, place.x + place.w - 1), pick(-20, place.y + place.h - 1), w, h};
    scaler.set_place(place);
    scaler.convert(*f, rect, argb, out.target());
    const Rect inside = platform::intersected(rect, place);
    for (int y = 0; y < out.h; ++y) {
      for (int x = 0; x < out.w; ++x) {
        const bool in =
            x >= inside.x && x < inside.x + inside.w && y >= inside.y && y < inside.y + inside.h;
        const std::uint32_t want =
            in ? reference(*f, place.w, place.h, x - place.x, y - place.y) : untouched;
        ASSERT_EQ(out.at(x, y), want) << "place " << place.w << "x" << place.h << "+" << place.x
                                      << "+" << place.y << " at " << x << "," << y;
      }
    }
  }
}

TEST(Smooth, FillKeepsTheAspectAndCentres) {
  EXPECT_EQ(screen_fit::fill(933, 700), (Rect{0, 0, 933, 699}));
  EXPECT_EQ(screen_fit::fill(1366, 740), (Rect{190, 0, 986, 740}));
  EXPECT_EQ(screen_fit::fill(1280, 1024), (Rect{0, 32, 1280, 960}));
}

}  // namespace
