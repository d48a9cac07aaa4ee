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
  made_row_.assign(static_cast<std::size_t>(place.w), 0);
  // Both bounds only grow with the column, as the output pixels' taps do.
  int k = 0, e = 0;
  for (int c = 0; c <= sw; ++c) {
    while (k < place.w && columns_[static_cast<std::size_t>(k)].first < c) ++k;
    while (e < place.w && columns_[static_cast<std::size_t>(e)].first +
                                  columns_[static_cast<std::size_t>(e)].count <=
                              c) {
      ++e;
    }
    starting_[static_cast<std::size_t>(c)] = k;
    ended_[static_cast<std::size_t>(c)] = e;
  }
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
  // An output pixel over one colour alone is that colour exactly: most of a frame is
  // the background, and those pixels are filled in runs, with no sums.
  std::array<std::uint32_t, 16> solid{};
  for (std::size_t i = 0; i < solid.size(); ++i)
    solid[i] = pack(palette[i].r, palette[i].g, palette[i].b);

  // The output's columns, counted from the place's edge.
  const int k0 = out.x - place_.x;
  const int k1 = k0 + out.w;
  // The screen columns under them.
  const int c0 = columns_[static_cast<std::size_t>(k0)].first;
  const int c1 = columns_[static_cast<std::size_t>(k1 - 1)].first +
                 columns_[static_cast<std::size_t>(k1 - 1)].count;
  std::uint32_t* mr = mixed_[0];
  std::uint32_t* mg = mixed_[1];
  std::uint32_t* mb = mixed_[2];
  std::uint8_t* one = one_colour_;

  // The screen row that the output row above showed alone, if it did.
  int single = -1;
  std::uint32_t* row = made_row_.data();
  for (int y = out.y; y < out.y + out.h; ++y) {
    auto* out_row =
        reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) +
                                         static_cast<std::ptrdiff_t>(y) * target.pitch) +
        place_.x + k0;
    const Taps& ty = rows_[static_cast<std::size_t>(y - place_.y)];
    if (ty.count == 1) {
      if (ty.first == single) {
        // Covered by the same screen row as the row above: the same pixels, still made.
        blit::put_row(row + k0, out.w, out_row);
        continue;
      }
      single = ty.first;
    } else {
      single = -1;
    }
    // The colour of each screen column under this output row where it has only one,
    // and where it has more, the screen rows mixed (their weights add up to sh).
    const std::uint8_t* top = &frame.pixels[static_cast<std::size_t>(ty.first) * sw];
    if (ty.count == 1) {
      for (int c = c0; c < c1; ++c) one[c] = top[c] & 0x0F;
    } else if (ty.count == 2) {
      // The common case when enlarging, written so that it vectorizes.
      const std::uint8_t* next = top + sw;
      for (int c = c0; c < c1; ++c) {
        const std::uint8_t a = top[c] & 0x0F;
        one[c] = a == (next[c] & 0x0F) ? a : mixed_column;
      }
    } else {
      for (int c = c0; c < c1; ++c) {
        const int first = top[c] & 0x0F;
        bool same = true;
        for (int j = 1; j < ty.count; ++j) same = same && (top[j * sw + c] & 0x0F) == first;
        one[c] = same ? static_cast<std::uint8_t>(first) : mixed_column;
      }
    }
    for (int c = c0; c < c1 && ty.count > 1; ++c) {
      if (one[c] != mixed_column) continue;
      std::uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < ty.count; ++j) {
        const auto w = static_cast<std::uint32_t>(ty.weight[j]);
        const Rgb& p = palette[top[j * sw + c] & 0x0F];
        r += w * p.r;
        g += w * p.g;
        b += w * p.b;
      }
      mr[c] = r;
      mg[c] = g;
      mb[c] = b;
    }
    // Then the columns under each output pixel: where they all have the one colour of
    // a run of columns, the pixels are filled with it; the rest (at the runs' edges,
    // and over mixed columns) are summed.
    const auto sum = [&](int k) {
      const Taps& tx = columns_[static_cast<std::size_t>(k)];
      std::uint32_t r = 0, g = 0, b = 0;
      for (int i = 0; i < tx.count; ++i) {
        const auto w = static_cast<std::uint32_t>(tx.weight[i]);
        const int c = tx.first + i;
        if (one[c] == mixed_column) {
          r += w * mr[c];
          g += w * mg[c];
          b += w * mb[c];
        } else {
          const Rgb& p = palette[one[c]];
          r += w * sh * p.r;
          g += w * sh * p.g;
          b += w * sh * p.b;
        }
      }
      row[k] = pack(rounded(r), rounded(g), rounded(b));
    };
    int k = k0;
    for (int c = c0; c < c1 && k < k1;) {
      const std::uint8_t colour = one[c];
      int e = c + 1;
      if (colour == mixed_column) {
        c = e;
        continue;
      }
      // Eight columns at a time through the run.
      const std::uint64_t eight = 0x0101010101010101u * colour;
      for (std::uint64_t w = 0; e + 8 <= c1; e += 8) {
        std::memcpy(&w, one + e, sizeof w);
        if (w != eight) break;
      }
      while (e < c1 && one[e] == colour) ++e;
      const int from = std::min(starting_[static_cast<std::size_t>(c)], k1);
      const int to = std::min(ended_[static_cast<std::size_t>(e)], k1);
      for (; k < from; ++k) sum(k);
      if (k < to) {
        std::fill(row + k, row + to, solid[colour]);
        k = to;
      }
      c = e;
    }
    for (; k < k1; ++k) sum(k);
    blit::put_row(row + k0, out.w, out_row);
  }
  blit::rows_put();
}

}  // namespace platform::smooth
