#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "session/indexed_png.h"
#include "session/png.h"

namespace platform {
namespace {

// A frame with every colour in runs of several lengths, at odd and even columns.
std::unique_ptr<Framebuffer> patterned() {
  auto frame = std::make_unique<Framebuffer>();
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      frame->at(x, y) = static_cast<std::uint8_t>((x / 7 + y / 5) % 16);
    }
  }
  return frame;
}

// Reads a PNG (begun by `begin`) with libpng, which checks its chunks' CRCs, and
// expects an indexed 640x480 image of `frame`'s colours.
void expect_frame(png_image& image, const Framebuffer& frame) {
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_NE(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);  // an indexed file
  EXPECT_LE(image.colormap_entries, 16u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      const Rgb want = palette[frame.at(x, y)];
      const std::uint8_t* got = &rgb[static_cast<std::size_t>((y * Framebuffer::width + x) * 3)];
      ASSERT_EQ(got[0], want.r);
      ASSERT_EQ(got[1], want.g);
      ASSERT_EQ(got[2], want.b);
    }
  }
}

png_image fresh_image() {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  return image;
}

TEST(WritePng, WritesThePaletteColoursOfEveryPixel) {
  const auto frame = patterned();
  const std::string path = ::testing::TempDir() + "stickwalk_frame.png";
  std::string error;
  ASSERT_TRUE(write_png(*frame, path, error)) << error;
  png_image image = fresh_image();
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  expect_frame(image, *frame);
  std::remove(path.c_str());
}

// The page's picture: rows deflated by another (zlib here, the browser in the page),
// framed without libpng, read by libpng as the same frame.
TEST(IndexedPng, HoldsTheFrameAroundRowsDeflatedElsewhere) {
  const auto frame = patterned();
  std::vector<std::uint8_t> rows(png_rows_size);
  png_rows(*frame, rows.data());
  uLongf size = compressBound(rows.size());
  std::vector<Bytef> deflated(size);
  ASSERT_EQ(compress2(deflated.data(), &size, rows.data(), rows.size(), 9), Z_OK);
  const std::string png =
      indexed_png({reinterpret_cast<const char*>(deflated.data()), static_cast<std::size_t>(size)});
  png_image image = fresh_image();
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  expect_frame(image, *frame);
  // A chunk whose CRC does not hold is refused: the CRCs are the ones PNG means.
  std::string broken = png;
  broken[8 + 8 + 13] ^= 1;  // the header chunk's CRC
  png_image refused = fresh_image();
  EXPECT_EQ(png_image_begin_read_from_memory(&refused, broken.data(), broken.size()), 0);
  png_image_free(&refused);
}

TEST(WritePng, ReportsAFileThatCannotBeWritten) {
  Framebuffer frame;
  std::string error;
  EXPECT_FALSE(write_png(frame, "/nonexistent-dir/frame.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/frame.png"), std::string::npos);
}

}  // namespace
}  // namespace platform
