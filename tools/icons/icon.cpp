#include "icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "session/png_file.h"

namespace platform {
namespace {

struct Box {
  int x0, y0, x1, y1;  // half-open: [x0, x1) × [y0, y1)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box lit_box(const Framebuffer& frame) {
  Box box{Framebuffer::width, Framebuffer::height, 0, 0};
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      if (frame.at(x, y) == 0) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
    }
  }
  return box;
}

// The frame with every lit pixel grown into a disc of the radius, so that lines keep
// about a pixel's width once scaled down.
Framebuffer thickened(const Framebuffer& frame, int radius) {
  if (radius <= 0) return frame;
  Framebuffer out{};
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      if (frame.at(x, y) == 0) continue;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int px = x + dx;
          const int py = y + dy;
          if (dx * dx + dy * dy > radius * radius || px < 0 || py < 0 || px >= Framebuffer::width ||
              py >= Framebuffer::height) {
            continue;
          }
          out.at(px, py) = frame.at(x, y);
        }
      }
    }
  }
  return out;
}

// How much of the icon pixel at (x, y) the rounded tile covers, from 4×4 samples.
double tile_cover(int x, int y, int size) {
  const double r = size / 8.0;
  int in = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4;
      const double py = y + (sy + 0.5) / 4;
      // Distance past the square inset by r; within r of it is inside the tile.
      const double dx = std::max({r - px, px - (size - r), 0.0});
      const double dy = std::max({r - py, py - (size - r), 0.0});
      if (dx * dx + dy * dy <= r * r) ++in;
    }
  }
  return in / 16.0;
}

// The length of [a0, a1) ∩ [b0, b1).
double overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

RgbaImage make_icon(const Framebuffer& picture, int size) {
  RgbaImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  const Box drawn = lit_box(picture);
  // The picture fills the tile less a margin, on its longer side.
  const double margin = size / 12.0;
  const double fit = drawn.empty()
                         ? 1.0
                         : (size - 2 * margin) / std::max(drawn.x1 - drawn.x0, drawn.y1 - drawn.y0);
  // Lines 3 px wide would shrink below a pixel at the small sizes and fade out: grow
  // them to about an icon pixel first.
  const Framebuffer frame = thickened(picture, static_cast<int>(std::lround((1 / fit - 3) / 2)));
  const Box box = lit_box(frame);
  const int w = box.x1 - box.x0;
  const int h = box.y1 - box.y0;
  const double scale = box.empty() ? 1.0 : (size - 2 * margin) / std::max(w, h);
  // Where the box's top left corner lands on the icon.
  const double left = (size - w * scale) / 2;
  const double top = (size - h * scale) / 2;

  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double lit = 0;
      if (!box.empty()) {
        // The icon pixel's square, in screen coordinates.
        const double sx0 = box.x0 + (x - left) / scale;
        const double sx1 = box.x0 + (x + 1 - left) / scale;
        const double sy0 = box.y0 + (y - top) / scale;
        const double sy1 = box.y0 + (y + 1 - top) / scale;
        const int cx0 = std::max(box.x0, static_cast<int>(std::floor(sx0)));
        const int cx1 = std::min(box.x1, static_cast<int>(std::ceil(sx1)));
        const int cy0 = std::max(box.y0, static_cast<int>(std::floor(sy0)));
        const int cy1 = std::min(box.y1, static_cast<int>(std::ceil(sy1)));
        for (int py = cy0; py < cy1; ++py) {
          const double hy = overlap(sy0, sy1, py, py + 1);
          for (int px = cx0; px < cx1; ++px) {
            if (frame.at(px, py) != 0) lit += hy * overlap(sx0, sx1, px, px + 1);
          }
        }
        lit /= (sx1 - sx0) * (sy1 - sy0);
      }
      // The share of light is mixed in linear light, then encoded for the screen.
      const auto grey = static_cast<std::uint8_t>(std::lround(255 * std::pow(lit, 1 / 2.2)));
      std::uint8_t* p = &icon.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = p[1] = p[2] = grey;
      p[3] = static_cast<std::uint8_t>(std::lround(255 * tile_cover(x, y, size)));
    }
  }
  return icon;
}

bool write_png(const RgbaImage& image, const std::string& path, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  return detail::write_png_file(png, image.pixels.data(), image.width * 4, nullptr, path, error);
}

}  // namespace platform
