#include "platform/blit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::blit {

namespace {

constexpr int sw = Framebuffer::width;
constexpr int sh = Framebuffer::height;

std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

const std::uint8_t* row_of(const Framebuffer& f, int y) {
  return f.pixels.data() + static_cast<std::ptrdiff_t>(y) * sw;
}

std::uint32_t* row_of(const Target& t, int y) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(t.pixels) +
                                          static_cast<std::ptrdiff_t>(y) * t.pitch);
}

// The output pixel d of `len` (counted from the placement's edge) has its centre at
// screen position (d + 1/2) * screen / len, and shows the pixel it falls in. In
// integers: (2d + 1) * screen / (2 * len).
int source_of(int d, int len, int screen) {
  return static_cast<int>((2LL * d + 1) * screen / (2LL * len));
}

// The first output pixel of `len` whose source is `a` or beyond (len when none is).
int first_showing(int a, int len, int screen) {
  // (2d + 1) * screen >= 2 * len * a, solved for the least whole d.
  const long long num = 2LL * len * a - screen;
  const long long den = 2LL * screen;
  const long long d = num <= 0 ? 0 : (num + den - 1) / den;
  return static_cast<int>(std::min<long long>(d, len));
}

void fill(std::uint32_t* row, int x0, int x1, std::uint32_t colour) {
  std::fill(row + x0, row + x1, colour);
}

// One output row at a whole scale: n source pixels, each `scale` output pixels wide.
template <int scale>
void blocks_row(const std::uint8_t* src, int n, const Colours& colours, std::uint32_t* dst) {
  for (int i = 0; i < n; ++i, dst += scale) {
    const std::uint32_t c = colours[src[i] & 0x0F];
    for (int k = 0; k < scale; ++k) dst[k] = c;
  }
}

void blocks_row_any(const std::uint8_t* src, int n, int scale, const Colours& colours,
                    std::uint32_t* dst) {
  for (int i = 0; i < n; ++i, dst += scale) std::fill(dst, dst + scale, colours[src[i] & 0x0F]);
}

// The widest output row a whole scale makes (scale 16).
constexpr int widest_block_row = 16 * sw;

}  // namespace

void put_row(const std::uint32_t* from, int n, std::uint32_t* to) {
#if defined(__SSE2__)
  int i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(to + i) % 16 != 0; ++i) to[i] = from[i];
  for (; i + 4 <= n; i += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
  for (; i < n; ++i) to[i] = from[i];
#else
  std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof *to);
#endif
}

void rows_put() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

Rect changed(const Framebuffer& before, const Framebuffer& after) {
  auto same_row = [&](int y) { return std::memcmp(row_of(before, y), row_of(after, y), sw) == 0; };
  int top = 0;
  while (top < sh && same_row(top)) ++top;
  if (top == sh) return {0, 0, 0, 0};
  int bottom = sh - 1;
  while (same_row(bottom)) --bottom;  // stops at `top` at the latest

  // Each row only needs looking at outside the columns already known to differ.
  int left = sw, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* a = row_of(before, y);
    const std::uint8_t* b = row_of(after, y);
    int x = 0;
    while (x + 8 <= left && load8(a + x) == load8(b + x)) x += 8;
    while (x < left && a[x] == b[x]) ++x;
    left = std::min(left, x);
    int end = sw;
    while (end - 8 > right && load8(a + end - 8) == load8(b + end - 8)) end -= 8;
    while (end - 1 > right && a[end - 1] == b[end - 1]) --end;
    right = std::max(right, end - 1);
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

Rect output_of(Rect area, Rect place) {
  area = intersected(area, {0, 0, sw, sh});
  if (empty(area) || empty(place)) return {0, 0, 0, 0};
  const int x0 = first_showing(area.x, place.w, sw);
  const int x1 = first_showing(area.x + area.w, place.w, sw);
  const int y0 = first_showing(area.y, place.h, sh);
  const int y1 = first_showing(area.y + area.h, place.h, sh);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {place.x + x0, place.y + y0, x1 - x0, y1 - y0};
}

void convert(const Framebuffer& frame, Rect place, Rect out, const Colours& colours,
             const Target& target) {
  out = intersected(intersected(out, place), {0, 0, target.w, target.h});
  if (empty(out)) return;

  // At a whole scale, with the rows cut at block edges (as every changed region and a
  // full repaint are), each source pixel makes `scale` output pixels in a row.
  const int scale = place.w / sw;
  const int d0 = out.x - place.x;
  const bool blocks = scale >= 1 && place.w == scale * sw && place.h == scale * sh &&
                      d0 % scale == 0 && out.w % scale == 0;

  // Along a row the source advances in steps of screen / len: whole steps and a
  // remainder carried in units of 1 / (2 * len).
  const long long start = (2LL * d0 + 1) * sw;
  const long long den = 2LL * place.w;
  const int first_src = static_cast<int>(start / den);
  const long long first_rem = start % den;
  const int step = static_cast<int>((2LL * sw) / den);
  const long long step_rem = (2LL * sw) % den;

  if (blocks && out.w <= widest_block_row) {
    // Each screen row is made once, then put in every output row of its block.
    std::uint32_t made[widest_block_row];
    const int n = out.w / scale;
    int made_src = -1;
    for (int y = out.y; y < out.y + out.h; ++y) {
      const int sy = source_of(y - place.y, place.h, sh);
      if (sy != made_src) {
        const std::uint8_t* from = row_of(frame, sy) + first_src;
        switch (scale) {
          case 1:
            blocks_row<1>(from, n, colours, made);
            break;
          case 2:
            blocks_row<2>(from, n, colours, made);
            break;
          case 3:
            blocks_row<3>(from, n, colours, made);
            break;
          default:
            blocks_row_any(from, n, scale, colours, made);
            break;
        }
        made_src = sy;
      }
      put_row(made, out.w, row_of(target, y) + out.x);
    }
    rows_put();
    return;
  }

  int shown_src = -1;
  const std::uint32_t* shown_row = nullptr;
  for (int y = out.y; y < out.y + out.h; ++y) {
    std::uint32_t* dst = row_of(target, y) + out.x;
    const int sy = source_of(y - place.y, place.h, sh);
    if (sy == shown_src) {
      // Scaled up: the rows of one block are alike.
      std::memcpy(dst, shown_row, static_cast<std::size_t>(out.w) * sizeof *dst);
      continue;
    }
    const std::uint8_t* src = row_of(frame, sy);
    int sx = first_src;
    long long rem = first_rem;
    for (int i = 0; i < out.w; ++i) {
      dst[i] = colours[src[sx] & 0x0F];
      sx += step;
      rem += step_rem;
      if (rem >= den) {
        rem -= den;
        ++sx;
      }
    }
    shown_src = sy;
    shown_row = dst;
  }
}

void clear_borders(Rect place, std::uint32_t colour, const Target& target) {
  const Rect inside = intersected(place, {0, 0, target.w, target.h});
  for (int y = 0; y < target.h; ++y) {
    std::uint32_t* row = row_of(target, y);
    if (empty(inside) || y < inside.y || y >= inside.y + inside.h) {
      fill(row, 0, target.w, colour);
    } else {
      fill(row, 0, inside.x, colour);
      fill(row, inside.x + inside.w, target.w, colour);
    }
  }
}

void copy(const Framebuffer& from, Rect area, Framebuffer& to) {
  area = intersected(area, {0, 0, sw, sh});
  for (int y = area.y; y < area.y + area.h; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * sw + area.x;
    std::memcpy(to.pixels.data() + at, from.pixels.data() + at, static_cast<std::size_t>(area.w));
  }
}

}  // namespace platform::blit
