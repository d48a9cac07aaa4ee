/*
 * Reads and writes PNG files through libpng's simplified interface and recovers the program's
 * screen from a window that shows it enlarged. place works out the scale and the bars, and unscale
 * uses them to check every window pixel while it copies one per block. describe_difference then
 * puts into words how a recovered screen departs from the expected one.
 */
#include "image.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace e2e {

Image read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    throw std::runtime_error(path + ": " + png.message);
  }
  // Set between the two read calls: the first fills in the file's own format, and changing it
  // makes the second convert to three bytes a pixel, which is the room that `image` has.
  png.format = PNG_FORMAT_RGB;
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error(path + ": " + message);
  }
  return image;
}

void write_png(const Image& image, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    throw std::runtime_error(path + ": " + png.message);
  }
}

// A 1300x1000 window with a 640x480 screen gives scale 2, left 10 and top 20. An odd remainder is
// rounded down, so the spare pixel falls to the right or the bottom. Width and height must not be
// zero.
Placement place(int window_width, int window_height, int width, int height) {
  Placement p;
  p.scale = std::min(window_width / width, window_height / height);
  if (p.scale < 1) return Placement{};
  p.left = (window_width - width * p.scale) / 2;
  p.top = (window_height - height * p.scale) / 2;
  return p;
}

Image unscale(const Image& window, int width, int height, std::string& why) {
  const Placement p = place(window.width, window.height, width, height);
  if (p.scale == 0) {
    why = "window " + std::to_string(window.width) + "x" + std::to_string(window.height) +
          " is smaller than the screen";
    return Image{};
  }
  Image screen(width, height);
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const std::uint8_t* px = window.at(x, y);
      const int sx = (x - p.left) / p.scale;
      const int sy = (y - p.top) / p.scale;
      // The tests against left and top are needed because division rounds towards zero: with left
      // 10 and scale 2, x = 9 gives sx 0 and would pass for the first column.
      const bool inside = x >= p.left && y >= p.top && sx < width && sy < height;
      if (!inside) {
        if (px[0] != 0 || px[1] != 0 || px[2] != 0) {
          why = "window pixel (" + std::to_string(x) + "," + std::to_string(y) +
                ") outside the screen at scale " + std::to_string(p.scale) + " is not black";
          return Image{};
        }
        continue;
      }
      std::uint8_t* out = screen.at(sx, sy);
      // Rows are scanned from the top and left to right, so a block's top left pixel is met before
      // its others. It sets the colour in `screen` that the rest of the block is compared with.
      const bool block_start = (x - p.left) % p.scale == 0 && (y - p.top) % p.scale == 0;
      if (block_start) {
        std::memcpy(out, px, 3);
      } else if (std::memcmp(out, px, 3) != 0) {
        why = "window pixel (" + std::to_string(x) + "," + std::to_string(y) +
              ") differs from the rest of its " + std::to_string(p.scale) + "x" +
              std::to_string(p.scale) + " block";
        return Image{};
      }
    }
  }
  return screen;
}

std::string describe_difference(const Image& actual, const Image& expected) {
  // Must come first, since the loops use one pair of coordinates for both images.
  if (actual.width != expected.width || actual.height != expected.height) {
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           " instead of " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  long count = 0;
  // The limits start inverted so that the first differing pixel sets all four. Both corners are
  // inclusive: a single difference at (5,7) is reported as (5,7)-(5,7).
  int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = -1, y1 = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (std::memcmp(actual.at(x, y), expected.at(x, y), 3) == 0) continue;
      ++count;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, within (" + std::to_string(x0) + "," +
         std::to_string(y0) + ")-(" + std::to_string(x1) + "," + std::to_string(y1) + ")";
}

}  // namespace e2e
