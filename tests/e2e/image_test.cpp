// The harness's decoding of window dumps and its step back from a scaled window to
// the screen: a fault here would make the end-to-end tests pass or fail for nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image.h"

namespace e2e {
namespace {

// Builds a dump as xwd lays it out: 25 header fields and a name, the colour table,
// then the rows.
struct Dump {
  bool header_msb = true;  // xwd writes its header most significant byte first
  std::uint32_t bits_per_pixel = 32;
  std::uint32_t depth = 24;
  bool pixels_msb = false;
  std::uint32_t visual = 4;  // true colour
  std::uint32_t masks[3] = {0xff0000, 0x00ff00, 0x0000ff};
  struct Entry {
    std::uint32_t pixel;
    std::uint16_t r, g, b;
  };
  std::vector<Entry> colors;
  std::uint32_t width = 0, height = 0, row_padding = 0;
  std::vector<std::uint32_t> pixels;  // row by row
  // The whole window, when only part of it is on the screen.
  std::int32_t window_x = 0, window_y = 0;
  std::uint32_t window_width = 0, window_height = 0;

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t v, int size, bool msb) {
      for (int i = 0; i < size; ++i) {
        const int shift = msb ? 8 * (size - 1 - i) : 8 * i;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
      }
    };
    const char name[] = "dump";
    const std::uint32_t bytes_pp = bits_per_pixel / 8;
    const std::uint32_t stride = width * bytes_pp + row_padding;
    const std::uint32_t header[25] = {100 + sizeof name,
                                      7,
                                      2,
                                      depth,
                                      width,
                                      height,
                                      0,
                                      pixels_msb ? 1u : 0u,
                                      32,
                                      pixels_msb ? 1u : 0u,
                                      32,
                                      bits_per_pixel,
                                      stride,
                                      visual,
                                      masks[0],
                                      masks[1],
                                      masks[2],
                                      8,
                                      static_cast<std::uint32_t>(colors.size()),
                                      static_cast<std::uint32_t>(colors.size()),
                                      window_width != 0 ? window_width : width,
                                      window_height != 0 ? window_height : height,
                                      static_cast<std::uint32_t>(window_x),
                                      static_cast<std::uint32_t>(window_y),
                                      0};
    for (std::uint32_t v : header) put(v, 4, header_msb);
    for (char c : name) out.push_back(static_cast<std::uint8_t>(c));
    for (const Entry& e : colors) {
      put(e.pixel, 4, header_msb);
      put(e.r, 2, header_msb);
      put(e.g, 2, header_msb);
      put(e.b, 2, header_msb);
      out.push_back(7);  // flags
      out.push_back(0);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) put(pixels[y * width + x], bytes_pp, pixels_msb);
      for (std::uint32_t i = 0; i < row_padding; ++i) out.push_back(0xEE);
    }
    return out;
  }
};

Image decode(const Dump& d) {
  const std::vector<std::uint8_t> bytes = d.bytes();
  return parse_xwd(bytes);
}

std::vector<std::uint8_t> rgb(const Image& image) {
  return image.rgb;
}

TEST(WindowDump, DecodesTrueColourInEitherByteOrder) {
  struct Case {
    bool header_msb, pixels_msb;
    std::uint32_t bpp;
  };
  for (const Case c : {Case{true, false, 32}, Case{true, true, 32}, Case{false, false, 32},
                       Case{true, false, 24}, Case{true, true, 24}}) {
    SCOPED_TRACE(testing::Message() << "header msb " << c.header_msb << ", pixels msb "
                                    << c.pixels_msb << ", " << c.bpp << " bits");
    Dump d;
    d.header_msb = c.header_msb;
    d.pixels_msb = c.pixels_msb;
    d.bits_per_pixel = c.bpp;
    d.width = 3;
    d.height = 2;
    d.row_padding = 2;  // rows longer than the pixels, as the server pads them
    d.pixels = {0xFFFFFF, 0x000000, 0xAA5500, 0x0000AA, 0x55FF55, 0x123456};
    const Image image = decode(d);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(rgb(image),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0xAA, 0x55, 0,  //
                                         0, 0, 0xAA, 0x55, 0xFF, 0x55, 0x12, 0x34, 0x56}));
  }
}

TEST(WindowDump, WidensNarrowMasksAndLooksUpMappedColours) {
  Dump wide;  // 16 bits, 5-6-5
  wide.bits_per_pixel = 16;
  wide.depth = 16;
  wide.masks[0] = 0xF800;
  wide.masks[1] = 0x07E0;
  wide.masks[2] = 0x001F;
  wide.width = 2;
  wide.height = 1;
  wide.pixels = {0xFFFF, 0xF800};
  EXPECT_EQ(rgb(decode(wide)), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));

  Dump mapped;  // 8-bit pseudo-colour: pixels index the table by pixel value
  mapped.bits_per_pixel = 8;
  mapped.depth = 8;
  mapped.visual = 3;
  mapped.colors = {{5, 0xFFFF, 0xFFFF, 0xFFFF}, {9, 0x5555, 0x5555, 0xFFFF}, {0, 0, 0, 0}};
  mapped.width = 3;
  mapped.height = 1;
  mapped.pixels = {9, 0, 5};
  EXPECT_EQ(rgb(decode(mapped)),
            (std::vector<std::uint8_t>{0x55, 0x55, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}));

  // Direct colour (what an SDL window on Xvfb gets): each channel indexes its own
  // column of the table, whose entry i carries i in every channel of its pixel.
  Dump direct;
  direct.visual = 5;
  direct.colors = {{0x000000, 0x0000, 0x1100, 0x2200},
                   {0x010101, 0xAA00, 0xBB00, 0xCC00},
                   {0x020202, 0xFFFF, 0x0000, 0x5500}};
  direct.width = 2;
  direct.height = 1;
  direct.pixels = {0x010200, 0x020001};
  EXPECT_EQ(rgb(decode(direct)), (std::vector<std::uint8_t>{0xAA, 0x00, 0x22, 0xFF, 0x11, 0xCC}));
}

TEST(WindowDump, TellsWhereTheWholeWindowIs) {
  Dump d;  // a 5x4 window at (-3, 2) of which the 2x4 on the screen was dumped
  d.width = 2;
  d.height = 4;
  d.pixels.assign(8, 0);
  d.window_x = -3;
  d.window_y = 2;
  d.window_width = 5;
  d.window_height = 4;
  const std::vector<std::uint8_t> bytes = d.bytes();
  DumpGeometry where;
  const Image image = parse_xwd(bytes, &where);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(where.x, -3);
  EXPECT_EQ(where.y, 2);
  EXPECT_EQ(where.width, 5);
  EXPECT_EQ(where.height, 4);
}

TEST(WindowDump, RejectsWhatItCannotRead) {
  Dump d;
  d.width = 2;
  d.height = 2;
  d.pixels = {1, 2, 3, 4};
  std::vector<std::uint8_t> bytes = d.bytes();
  bytes.resize(bytes.size() - 1);
  EXPECT_THROW(parse_xwd(bytes), std::runtime_error);  // truncated rows

  bytes = d.bytes();
  bytes[7] = 6;  // file version
  EXPECT_THROW(parse_xwd(bytes), std::runtime_error);

  Dump mapped;
  mapped.bits_per_pixel = 8;
  mapped.visual = 3;
  mapped.colors = {{0, 0, 0, 0}};
  mapped.width = 1;
  mapped.height = 1;
  mapped.pixels = {4};  // not in the table
  EXPECT_THROW(decode(mapped), std::runtime_error);
}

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
