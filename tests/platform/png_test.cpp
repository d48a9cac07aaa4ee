/*
 * Writes a patterned frame to a PNG, decodes it with libpng's simplified reader and compares each
 * pixel with the palette colour of its index. A second test checks that a failed write names the
 * path in its error.
 */
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/trace.h"

namespace platform {
namespace {

TEST(WritePng, WritesThePaletteColoursOfEveryPixel) {
  auto frame = std::make_unique<Framebuffer>();
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      // Bands 7 wide and 5 high use all 16 indices, and swapped axes would show: (7, 0) gives 1
      // but (0, 7) also 1, while (14, 0) gives 2 and (0, 14) still 2, and (5, 0) gives 0 against 1
      // for (0, 5).
      frame->at(x, y) = static_cast<std::uint8_t>((x / 7 + y / 5) % 16);
    }
  }
  const std::string path = ::testing::TempDir() + "stickwalk_frame.png";
  std::string error;
  ASSERT_TRUE(write_png(*frame, path, error)) << error;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_NE(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);  // an indexed file
  EXPECT_LE(image.colormap_entries, 16u);
  // Set between the two read calls, this makes libpng expand indices to three bytes a pixel. The
  // checks on the stored format must come before it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      const Rgb want = palette[frame->at(x, y)];
      const std::uint8_t* got = &rgb[static_cast<std::size_t>((y * Framebuffer::width + x) * 3)];
      ASSERT_EQ(got[0], want.r);
      ASSERT_EQ(got[1], want.g);
      ASSERT_EQ(got[2], want.b);
    }
  }
  std::remove(path.c_str());
}

TEST(WritePng, ReportsAFileThatCannotBeWritten) {
  Framebuffer frame;
  std::string error;
  EXPECT_FALSE(write_png(frame, "/nonexistent-dir/frame.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/frame.png"), std::string::npos);
}

}  // namespace
}  // namespace platform
