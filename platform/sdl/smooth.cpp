#include "smooth.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace platform::smooth {

namespace {

constexpr int sw = Framebuffer::width;
constexpr int sh = Framebuffer::height;
// The weights of one output pixel, both axes together, add up to this.
constexpr std::uint32_t whole = static_cast<std::uint32_t>(sw) * sh;

// The output pixel d of `len` spans [d * screen, (d + 1) * screen) in units where a
// screen pixel is `len` long.
Scaler::Taps taps(int d, int len, int screen) {
  Scaler::Taps t;
  const long long from = static_cast<long long>(d) * screen;
  const long long to = from + screen;
  t.first = static_cast<int>(from / len);
  for (long long i = t.first; i * len < to && i < screen && t.count < Scaler::Taps::most; ++i) {
    const long long lo = std::max(from, i * len);
    const long long hi = std::min(to, (i + 1) * len);
    t.weight[t.count++] = static_cast<int>(hi - lo);
  }
  return t;
}

void make_axis(std::vector<Scaler::Taps>& axis, int len, int screen) {
  axis.resize(static_cast<std::size_t>(len));
  for (int d = 0; d < len; ++d) axis[static_cast<std::size_t>(d)] = taps(d, len, screen);
}

// The output pixels of `len` that cover any of the screen pixels [a, b).
void span(int a, int b, int len, int screen, int& first, int& end) {
  first = static_cast<int>(static_cast<long long>(a) * len / screen);
  end = static_cast<int>((static_cast<long long>(b) * len + screen - 1) / screen);
  end = std::min(end, len);
}

std::uint32_t rounded(std::uint32_t sum) {
  return (sum + whole / 2) / whole;
}

}  // namespace

Rect output_of(Rect area, Rect place) {
  area = intersected(area, whole_screen);
  if (area.empty() || place.empty()) return {};
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  span(area.x, area.x + area.w, place.w, sw, x0, x1);
  span(area.y, area.y + area.h, place.h, sh, y0, y1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {place.x + x0, place.y + y0, x1 - x0, y1 - y0};
}

void Scaler::set_place(Rect place) {
  place_ = place;
  if (place.empty() || (place.w == made_w_ && place.h == made_h_)) return;
  make_axis(columns_, place.w, sw);
  make_axis(rows_, place.h, sh);
  made_w_ = place.w;
  made_h_ = place.h;
}

void Scaler::convert(const Framebuffer& frame, Rect out, const Packing& packing,
                     const blit::Target& target) {
  out = intersected(intersected(out, place_), {0, 0, target.w, target.h});
  if (out.empty()) return;
  const auto pack = [&packing](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return packing.opaque | r << packing.r_shift | g << packing.g_shift | b << packing.b_shift;
  };
  // An output pixel inside one screen pixel is that pixel's colour exactly.
  std::array<std::uint32_t, 16> solid{};
  for (std::size_t i = 0; i < solid.size(); ++i)
    solid[i] = pack(palette[i].r, palette[i].g, palette[i].b);

  const Taps* cols = &columns_[static_cast<std::size_t>(out.x - place_.x)];
  const int n = out.w;
  // The screen columns under the output's.
  const int c0 = cols[0].first;
  const int c1 = cols[n - 1].first + cols[n - 1].count;
  std::uint32_t* mr = mixed_[0];
  std::uint32_t* mg = mixed_[1];
  std::uint32_t* mb = mixed_[2];

  // The screen row that the output row above showed alone, if it did.
  int single = -1;
  for (int y = out.y; y < out.y + out.h; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * target.pitch) +
                out.x;
    const Taps& ty = rows_[static_cast<std::size_t>(y - place_.y)];
    if (ty.count == 1) {
      if (ty.first == single) {
        // Covered by the same screen row as the row above: the same pixels.
        std::memcpy(dst, reinterpret_cast<const std::uint8_t*>(dst) - target.pitch,
                    static_cast<std::size_t>(n) * sizeof *dst);
        continue;
      }
      single = ty.first;
      // One screen row, wholly: only the columns are mixed, and its weight is sh.
      const std::uint8_t* src = &frame.pixels[static_cast<std::size_t>(ty.first) * sw];
      for (int k = 0; k < n; ++k) {
        const Taps& tx = cols[k];
        if (tx.count == 1) {
          dst[k] = solid[src[tx.first] & 0x0F];
          continue;
        }
        std::uint32_t r = 0, g = 0, b = 0;
        for (int i = 0; i < tx.count; ++i) {
          const auto w = static_cast<std::uint32_t>(tx.weight[i]);
          const Rgb& c = palette[src[tx.first + i] & 0x0F];
          r += w * c.r;
          g += w * c.g;
          b += w * c.b;
        }
        dst[k] = pack(rounded(r * sh), rounded(g * sh), rounded(b * sh));
      }
      continue;
    }
    single = -1;
    // The screen rows under this output row mixed, column by column...
    for (int c = c0; c < c1; ++c) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < ty.count; ++j) {
        const auto w = static_cast<std::uint32_t>(ty.weight[j]);
        const Rgb& p = palette[frame.pixels[static_cast<std::size_t>(ty.first + j) * sw +
                                            static_cast<std::size_t>(c)] &
                               0x0F];
        r += w * p.r;
        g += w * p.g;
        b += w * p.b;
      }
      mr[c] = r;
      mg[c] = g;
      mb[c] = b;
    }
    // ...and then the columns under each output pixel.
    for (int k = 0; k < n; ++k) {
      const Taps& tx = cols[k];
      std::uint32_t r = 0, g = 0, b = 0;
      for (int i = 0; i < tx.count; ++i) {
        const auto w = static_cast<std::uint32_t>(tx.weight[i]);
        r += w * mr[tx.first + i];
        g += w * mg[tx.first + i];
        b += w * mb[tx.first + i];
      }
      dst[k] = pack(rounded(r), rounded(g), rounded(b));
    }
  }
}

}  // namespace platform::smooth
