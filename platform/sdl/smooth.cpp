#include "smooth.h"

#include <algorithm>
#include <array>

namespace platform::smooth {

namespace {

constexpr int sw = Framebuffer::width;
constexpr int sh = Framebuffer::height;

// The screen pixels an output pixel covers along one axis, with how much of each: the
// output pixel d of `len` spans [d * screen, (d + 1) * screen) in units where a screen
// pixel is `len` long, so the weights add up to `screen`.
struct Taps {
  static constexpr int most = 8;  // a window at a quarter of the screen needs 5
  int first = 0;
  int count = 0;
  std::array<int, most> weight{};
};

Taps taps(int d, int len, int screen) {
  Taps t;
  const long long from = static_cast<long long>(d) * screen;
  const long long to = from + screen;
  t.first = static_cast<int>(from / len);
  for (long long i = t.first; i * len < to && i < screen && t.count < Taps::most; ++i) {
    const long long lo = std::max(from, i * len);
    const long long hi = std::min(to, (i + 1) * len);
    t.weight[static_cast<std::size_t>(t.count++)] = static_cast<int>(hi - lo);
  }
  return t;
}

Rect intersect(const Rect& a, const Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The output pixels of `len` that cover any of the screen pixels [a, b).
void span(int a, int b, int len, int screen, int& first, int& end) {
  first = static_cast<int>(static_cast<long long>(a) * len / screen);
  end = static_cast<int>((static_cast<long long>(b) * len + screen - 1) / screen);
  end = std::min(end, len);
}

}  // namespace

Rect output_of(Rect area, Rect place) {
  area = intersect(area, {0, 0, sw, sh});
  if (area.empty() || place.empty()) return {};
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  span(area.x, area.x + area.w, place.w, sw, x0, x1);
  span(area.y, area.y + area.h, place.h, sh, y0, y1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {place.x + x0, place.y + y0, x1 - x0, y1 - y0};
}

void convert(const Framebuffer& frame, Rect place, Rect out, const Packing& packing,
             const blit::Target& target) {
  out = intersect(intersect(out, place), {0, 0, target.w, target.h});
  if (out.empty()) return;
  // Each channel summed with weights that add up to sw * sh, then rounded.
  constexpr std::uint32_t whole = static_cast<std::uint32_t>(sw) * sh;
  for (int y = out.y; y < out.y + out.h; ++y) {
    const Taps ty = taps(y - place.y, place.h, sh);
    auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * target.pitch);
    for (int x = out.x; x < out.x + out.w; ++x) {
      const Taps tx = taps(x - place.x, place.w, sw);
      std::uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < ty.count; ++j) {
        const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>((ty.first + j) * sw)];
        for (int i = 0; i < tx.count; ++i) {
          const std::uint32_t w = static_cast<std::uint32_t>(
              ty.weight[static_cast<std::size_t>(j)] * tx.weight[static_cast<std::size_t>(i)]);
          const Rgb& c = palette[row[tx.first + i] & 0x0F];
          r += w * c.r;
          g += w * c.g;
          b += w * c.b;
        }
      }
      dst[x] = packing.opaque | ((r + whole / 2) / whole) << packing.r_shift |
               ((g + whole / 2) / whole) << packing.g_shift |
               ((b + whole / 2) / whole) << packing.b_shift;
    }
  }
}

}  // namespace platform::smooth
