#include "platform/blit.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using platform::Framebuffer;
using platform::blit::Colours;
using platform::blit::Rect;
using platform::blit::Target;
namespace blit = platform::blit;
namespace screen_fit = platform::screen_fit;

constexpr Rect none{0, 0, 0, 0};

// Distinct values for the 16 indices, none of them the sentinel below.
constexpr Colours colours = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                             0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                             0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
constexpr std::uint32_t untouched = 0x12345678;

std::unique_ptr<Framebuffer> noise(unsigned seed) {
  auto f = std::make_unique<Framebuffer>();
  std::mt19937 rng(seed);
  for (auto& p : f->pixels) p = static_cast<std::uint8_t>(rng() % 16);
  return f;
}

// An output buffer with a few spare bytes at the end of each row, as surfaces have.
struct Output {
  int w, h, stride;
  std::vector<std::uint32_t> pixels;
  Output(int w_, int h_)
      : w(w_), h(h_), stride(w_ + 3), pixels(std::size_t(stride) * h_, untouched) {}
  Target target() { return {pixels.data(), stride * 4, w, h}; }
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * stride + x]; }
  bool operator==(const Output& o) const { return pixels == o.pixels; }
};

std::string text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
         std::to_string(r.h);
}

TEST(Blit, ChangedRegionIsTheBoundingBoxOfTheDifferences) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> pixels;
    Rect want;
  };
  const Case cases[] = {
      {"nothing", {}, none},
      {"top left", {{0, 0}}, {0, 0, 1, 1}},
      {"top right", {{639, 0}}, {639, 0, 1, 1}},
      {"bottom left", {{0, 479}}, {0, 479, 1, 1}},
      {"bottom right", {{639, 479}}, {639, 479, 1, 1}},
      // Columns that differ only on later rows, and inside one 8-byte word.
      {"two far apart", {{300, 10}, {5, 400}}, {5, 10, 296, 391}},
      {"widened below", {{100, 50}, {99, 60}, {108, 70}}, {99, 50, 10, 21}},
      {"corners", {{0, 0}, {639, 479}}, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    auto before = noise(1);
    auto after = std::make_unique<Framebuffer>(*before);
    for (auto [x, y] : c.pixels) after->at(x, y) ^= 0x0F;
    EXPECT_EQ(blit::changed(*before, *after), c.want) << c.what;
  }
  EXPECT_EQ(blit::changed(*noise(1), *noise(2)), (Rect{0, 0, 640, 480})) << "every pixel";
}

TEST(Blit, OutputOfAScreenAreaFollowsThePlacement) {
  struct Case {
    const char* what;
    Rect area, place, want;
  };
  const Case cases[] = {
      {"scale 1", {10, 20, 30, 40}, {0, 0, 640, 480}, {10, 20, 30, 40}},
      {"scale 1 in bars", {10, 20, 30, 40}, {180, 10, 640, 480}, {190, 30, 30, 40}},
      {"scale 2", {10, 20, 30, 40}, {0, 0, 1280, 960}, {20, 40, 60, 80}},
      {"scale 3 in bars", {639, 479, 1, 1}, {5, 7, 1920, 1440}, {1922, 1444, 3, 3}},
      {"whole screen", {0, 0, 640, 480}, {320, 60, 1280, 960}, {320, 60, 1280, 960}},
      {"clipped to screen", {-5, 470, 20, 50}, {0, 0, 1280, 960}, {0, 940, 30, 20}},
      // Half size: output pixel d shows screen pixel 2d + 1.
      {"half, odd pixel", {21, 41, 1, 1}, {0, 0, 320, 240}, {10, 20, 1, 1}},
      {"half, even pixel", {20, 40, 1, 1}, {0, 0, 320, 240}, none},
      {"half, area", {20, 40, 4, 6}, {0, 0, 320, 240}, {10, 20, 2, 3}},
      {"shrunk in bars", {0, 0, 640, 480}, {0, 15, 600, 450}, {0, 15, 600, 450}},
      {"empty area", {5, 5, 0, 3}, {0, 0, 640, 480}, none},
      {"off screen", {640, 0, 10, 10}, {0, 0, 640, 480}, none},
  };
  for (const Case& c : cases) {
    const Rect got = blit::output_of(c.area, c.place);
    EXPECT_EQ(got, c.want) << c.what << ": got " << text(got);
  }
}

// The screen pixel under the centre of output pixel d, of len along an axis of the
// screen's `screen` pixels: floor((d + 1/2) * screen / len).
int under_centre(int d, int len, int screen) {
  return static_cast<int>((2LL * d + 1) * screen / (2LL * len));
}

// Each output pixel against the screen pixel under its centre, which for a whole scale
// s is pixel d / s, for half size pixel 2d + 1; bars and row padding untouched.
TEST(Blit, ConvertShowsEachScreenPixelWhereThePlacementPutsIt) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {
      {640, 480},   {1280, 960}, {1920, 1440},  // whole scales 1, 2, 3
      {1920, 1080}, {1000, 500},                // with bars
      {320, 240},                               // half
      {600, 480},   {333, 250},  {161, 121},    // shrunk by uneven steps
  };
  for (int d : {0, 1, 2, 5, 639}) {
    ASSERT_EQ(under_centre(d, 1280, 640), d / 2);
    ASSERT_EQ(under_centre(d, 1920, 640), d / 3);
  }
  for (int d : {0, 1, 7, 319}) ASSERT_EQ(under_centre(d, 320, 640), 2 * d + 1);

  auto frame = noise(7);
  for (const Size& c : sizes) {
    const Rect place = screen_fit::place(c.w, c.h);
    // The whole screen, and a part whose edges cut through scaled blocks.
    for (const Rect part : {place, Rect{place.x + 1, place.y + 2, place.w / 3, place.h / 5}}) {
      Output out(c.w, c.h);
      blit::convert(*frame, place, part, colours, out.target());
      int bad = 0;
      for (int y = 0; y < c.h && bad < 5; ++y) {
        for (int x = 0; x < out.stride && bad < 5; ++x) {
          const bool inside =
              x >= part.x && x < part.x + part.w && y >= part.y && y < part.y + part.h;
          const std::uint32_t want =
              inside ? colours[frame->at(under_centre(x - place.x, place.w, 640),
                                         under_centre(y - place.y, place.h, 480))]
                     : untouched;
          if (out.at(x, y) != want) {
            ++bad;
            ADD_FAILURE() << c.w << "x" << c.h << " part " << text(part) << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// What the window shows after presenting frame B over frame A by updating only the
// changed region must be what a full repaint of B shows.
TEST(Blit, UpdatingTheChangedRegionGivesTheFullRepaint) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{640, 480}, {1280, 960}, {1920, 1440}, {1920, 1080}, {700, 2000},
                        {600, 480}, {333, 250},  {161, 121},   {640, 300}};
  auto a = noise(3);
  // B: A with a figure-sized block and a lone pixel changed.
  auto b = std::make_unique<Framebuffer>(*a);
  for (int y = 120; y < 395; ++y) {
    for (int x = 213; x < 391; ++x) b->at(x, y) = static_cast<std::uint8_t>((x * y) % 16);
  }
  b->at(639, 0) ^= 1;
  const Rect area = blit::changed(*a, *b);
  ASSERT_EQ(area, (Rect{213, 0, 427, 395}));

  for (const Size& s : sizes) {
    const Rect place = screen_fit::place(s.w, s.h);
    Output full(s.w, s.h), step(s.w, s.h);
    blit::clear_borders(place, colours[0], full.target());
    blit::convert(*b, place, place, colours, full.target());
    blit::clear_borders(place, colours[0], step.target());
    blit::convert(*a, place, place, colours, step.target());
    blit::convert(*b, place, blit::output_of(area, place), colours, step.target());
    EXPECT_TRUE(step == full) << s.w << "x" << s.h;
  }
}

TEST(Blit, BordersAreClearedAndTheScreenLeftAlone) {
  struct Case {
    int w, h;
    Rect place;
  };
  const Case cases[] = {
      {1920, 1080, {320, 60, 1280, 960}},  // bars on all four sides
      {640, 480, {0, 0, 640, 480}},        // no bars
      {100, 50, {0, 0, 0, 0}},             // nothing placed: all of it is border
  };
  for (const Case& c : cases) {
    Output out(c.w, c.h);
    blit::clear_borders(c.place, 0xFF000000, out.target());
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < out.stride; ++x) {
        const bool inside = x >= c.place.x && x < c.place.x + c.place.w && y >= c.place.y &&
                            y < c.place.y + c.place.h;
        const std::uint32_t want = inside || x >= c.w ? untouched : 0xFF000000;
        ASSERT_EQ(out.at(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(Blit, CopyTakesOnlyTheArea) {
  auto from = noise(4);
  auto to = noise(5);
  const auto original = std::make_unique<Framebuffer>(*to);
  blit::copy(*from, {630, 470, 20, 20}, *to);  // reaches past the corner
  EXPECT_EQ(blit::changed(*original, *to), (Rect{630, 470, 10, 10}));
  for (int y = 470; y < 480; ++y) {
    for (int x = 630; x < 640; ++x) ASSERT_EQ(to->at(x, y), from->at(x, y));
  }
}

}  // namespace
