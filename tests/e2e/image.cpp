#include "image.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace e2e {
namespace {

// The dump's header: 25 32-bit fields, in this order.
enum Field {
  header_size,
  file_version,
  pixmap_format,
  pixmap_depth,
  pixmap_width,
  pixmap_height,
  xoffset,
  byte_order,
  bitmap_unit,
  bitmap_bit_order,
  bitmap_pad,
  bits_per_pixel,
  bytes_per_line,
  visual_class,
  red_mask,
  green_mask,
  blue_mask,
  bits_per_rgb,
  colormap_entries,
  ncolors,
  window_width,
  window_height,
  window_x,
  window_y,
  window_bdrwidth,
  field_count
};

constexpr std::uint32_t dump_version = 7;
constexpr std::uint32_t z_pixmap = 2;
constexpr std::size_t color_entry_size = 12;  // pixel, r, g, b (16 bits each), flags, pad

enum VisualClass { static_gray, gray_scale, static_color, pseudo_color, true_color, direct_color };

[[noreturn]] void bad(const std::string& what) {
  throw std::runtime_error("window dump: " + what);
}

// Header and colour table are written in the dumping machine's order after a swap to
// most significant byte first; readers recognise the order from the version field.
struct Reader {
  std::span<const std::uint8_t> data;
  bool msb_first = true;

  std::uint32_t u32(std::size_t at) const {
    if (at + 4 > data.size()) bad("truncated");
    const std::uint8_t* p = data.data() + at;
    if (msb_first) {
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
             p[3];
    }
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
  std::uint16_t u16(std::size_t at) const {
    if (at + 2 > data.size()) bad("truncated");
    const std::uint8_t* p = data.data() + at;
    return msb_first ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                     : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
  }
};

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the mask shifted down

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) bad("empty colour mask");
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  std::uint32_t index(std::uint32_t pixel) const { return (pixel & mask) >> shift; }
  std::uint8_t value(std::uint32_t pixel) const {
    return static_cast<std::uint8_t>((index(pixel) * 255u + max / 2) / max);
  }
};

struct Color {
  std::uint8_t r, g, b;
};

}  // namespace

Image parse_xwd(std::span<const std::uint8_t> data, DumpGeometry* geometry) {
  Reader rd{data, true};
  if (rd.u32(4 * file_version) != dump_version) {
    rd.msb_first = false;
    if (rd.u32(4 * file_version) != dump_version) bad("not an XWD version 7 file");
  }
  std::uint32_t h[field_count];
  for (int i = 0; i < field_count; ++i) h[i] = rd.u32(4 * static_cast<std::size_t>(i));

  if (h[header_size] < 4 * field_count) bad("header too short");
  if (geometry != nullptr) {
    // Positions are signed.
    geometry->x = static_cast<std::int32_t>(h[window_x]);
    geometry->y = static_cast<std::int32_t>(h[window_y]);
    geometry->width = static_cast<int>(h[window_width]);
    geometry->height = static_cast<int>(h[window_height]);
  }
  if (h[pixmap_format] != z_pixmap) bad("not a Z-format pixmap");
  const std::uint32_t bpp = h[bits_per_pixel];
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    bad("unsupported bits per pixel " + std::to_string(bpp));
  }
  const std::uint32_t w = h[pixmap_width];
  const std::uint32_t ht = h[pixmap_height];
  if (w == 0 || ht == 0 || w > 1 << 15 || ht > 1 << 15) bad("implausible size");
  const std::uint32_t stride = h[bytes_per_line];
  const std::uint32_t bytes_pp = bpp / 8;
  const std::uint32_t first = h[xoffset];
  if (stride < (first + w) * bytes_pp) bad("rows shorter than the width");

  const bool pixel_msb = h[byte_order] != 0;
  const auto visual = static_cast<VisualClass>(h[visual_class]);
  const bool masked = visual == true_color || visual == direct_color;
  const Channel red(masked ? h[red_mask] : 1), green(masked ? h[green_mask] : 1),
      blue(masked ? h[blue_mask] : 1);

  // The colour table: whole pixels for mapped visuals; for a direct-colour visual each
  // channel of a pixel indexes a table of its own, which xwd writes as entries whose
  // pixel carries the same index in every channel.
  std::unordered_map<std::uint32_t, Color> colors;
  std::unordered_map<std::uint32_t, std::uint8_t> channel_tables[3];
  std::size_t at = h[header_size];
  for (std::uint32_t i = 0; i < h[ncolors]; ++i, at += color_entry_size) {
    const std::uint32_t pixel = rd.u32(at);
    const Color c{static_cast<std::uint8_t>(rd.u16(at + 4) >> 8),
                  static_cast<std::uint8_t>(rd.u16(at + 6) >> 8),
                  static_cast<std::uint8_t>(rd.u16(at + 8) >> 8)};
    colors[pixel] = c;
    if (visual == direct_color) {
      channel_tables[0][red.index(pixel)] = c.r;
      channel_tables[1][green.index(pixel)] = c.g;
      channel_tables[2][blue.index(pixel)] = c.b;
    }
  }
  const std::size_t pixels_at = at;
  if (pixels_at + static_cast<std::size_t>(stride) * ht > data.size()) bad("truncated pixels");

  auto lookup = [&](std::uint32_t pixel) -> const Color& {
    const auto it = colors.find(pixel);
    if (it == colors.end()) bad("pixel " + std::to_string(pixel) + " not in the colour table");
    return it->second;
  };
  auto channel = [&](int which, const Channel& ch, std::uint32_t pixel) {
    const auto it = channel_tables[which].find(ch.index(pixel));
    if (it == channel_tables[which].end()) {
      bad("channel value " + std::to_string(ch.index(pixel)) + " not in the colour table");
    }
    return it->second;
  };

  Image image(static_cast<int>(w), static_cast<int>(ht));
  for (std::uint32_t y = 0; y < ht; ++y) {
    const std::uint8_t* row = data.data() + pixels_at + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + (first + x) * bytes_pp;
      std::uint32_t pixel = 0;
      for (std::uint32_t b = 0; b < bytes_pp; ++b) {
        const std::uint32_t byte = pixel_msb ? p[b] : p[bytes_pp - 1 - b];
        pixel = pixel << 8 | byte;
      }
      std::uint8_t* out = image.at(static_cast<int>(x), static_cast<int>(y));
      if (visual == true_color) {
        out[0] = red.value(pixel);
        out[1] = green.value(pixel);
        out[2] = blue.value(pixel);
      } else if (visual == direct_color) {
        out[0] = channel(0, red, pixel);
        out[1] = channel(1, green, pixel);
        out[2] = channel(2, blue, pixel);
      } else {
        const Color& c = lookup(pixel);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
      }
    }
  }
  return image;
}

Image read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    throw std::runtime_error(path + ": " + png.message);
  }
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
  if (actual.width != expected.width || actual.height != expected.height) {
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           " instead of " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  long count = 0;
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
