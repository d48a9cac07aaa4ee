#include "painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace platform::detail {
namespace {

// Wide enough for every product of two clamped coordinates.
using Wide = long long;

constexpr Wide screen_w = Framebuffer::width;
constexpr Wide screen_h = Framebuffer::height;

// The services take 16-bit values; anything wider is pinned to that range so the
// arithmetic below cannot overflow.
constexpr Wide clamp16(Wide v) {
  return std::clamp<Wide>(v, -32768, 32767);
}

// floor(sqrt(n)), exact for every n this file produces.
Wide isqrt(Wide n) {
  if (n <= 0) return 0;
  Wide r = static_cast<Wide>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// floor(sqrt(n)) again, from a guess: from one row of a ring to the next its extent
// moves by a pixel or so, and a few exact steps cost less than a square root. A guess
// below 0, or one still off after those steps, falls back to isqrt.
Wide isqrt_near(Wide n, Wide guess) {
  if (n <= 0) return 0;
  if (guess >= 0) {
    for (int step = 0; step < 4; ++step) {
      if (guess * guess > n) {
        --guess;
      } else if ((guess + 1) * (guess + 1) <= n) {
        ++guess;
      } else {
        return guess;
      }
    }
  }
  return isqrt(n);
}

// The smallest x >= 0 with x * x >= n.
Wide isqrt_up(Wide n, Wide guess) {
  const Wide r = isqrt_near(n, guess);
  return r * r < n ? r + 1 : r;
}

// The steps of a line walk whose major coordinate lies on the screen: step i sits at
// major coordinate start + i, for i in [0, length].
struct StepRange {
  Wide first;
  Wide last;
  bool empty() const { return first > last; }
};

StepRange clip_steps(Wide start, Wide length, Wide axis_size) {
  return {std::max<Wide>(0, -start), std::min<Wide>(length, axis_size - 1 - start)};
}

// Where the minor coordinate stands along a line walk: the offset from the start after
// i steps is round(i * minor / major), halves rounded up, i.e.
// floor((2 * i * minor + major) / (2 * major)). Kept as quotient and remainder so each
// step costs an add and a compare, and so a walk can begin at any step.
class MinorStepper {
 public:
  MinorStepper(Wide major, Wide minor, Wide first_step)
      : twice_minor_(2 * minor), denominator_(major == 0 ? 1 : 2 * major) {
    const Wide numerator = first_step * twice_minor_ + major;
    offset_ = numerator / denominator_;
    remainder_ = numerator % denominator_;
  }
  Wide offset() const { return offset_; }
  void step() {
    remainder_ += twice_minor_;
    if (remainder_ >= denominator_) {  // minor <= major: at most one carry per step
      remainder_ -= denominator_;
      ++offset_;
    }
  }

 private:
  Wide twice_minor_;
  Wide denominator_;
  Wide offset_;
  Wide remainder_;
};

// The pixels of a ring on one row, as distances from the centre column: those with
// |dx| in [inner, outer]. Empty when outer < inner.
struct RowExtent {
  Wide inner;
  Wide outer;
};

// Half the width of the row `dy` of the disk x^2 + y^2 <= r^2 + r (the disk whose edge
// the midpoint circle traces); -1 past its top or bottom.
Wide disk_half_width(Wide r, Wide dy) {
  const Wide n = r * r + r - dy * dy;
  return n < 0 ? -1 : isqrt(n);
}

// A 1 px outline: the pixels of that disk with a 4-neighbour outside it. On a row the
// outline runs from where the next row (away from the centre) ends to this row's end.
RowExtent thin_ring_row(Wide r, Wide dy) {
  dy = std::abs(dy);
  const Wide outer = disk_half_width(r, dy);
  const Wide next = disk_half_width(r, dy + 1);
  return {std::min(outer, next + 1), outer};
}

// A 3 px band: the pixels whose centre lies at a distance d with r - 1.5 <= d < r + 1.5,
// compared in doubled units so everything stays in integers:
// (2r - 3)^2 <= 4 (dx^2 + dy^2) < (2r + 3)^2, the lower bound only when 2r >= 3.
// `near` is the extent of a nearby row, or {-1, -1}: only a starting guess.
RowExtent thick_ring_row(Wide r, Wide dy, RowExtent near) {
  const Wide outer_limit = (2 * r + 3) * (2 * r + 3) - 4 * dy * dy;
  if (outer_limit <= 0) return {0, -1};
  const Wide outer = isqrt_near((outer_limit - 1) / 4, near.outer);
  Wide inner = 0;
  if (2 * r >= 3) {
    const Wide inner_limit = (2 * r - 3) * (2 * r - 3) - 4 * dy * dy;
    if (inner_limit > 0) inner = isqrt_up((inner_limit + 3) / 4, near.inner);
  }
  return {inner, outer};
}

Wide mod360(Wide degrees) {
  return ((degrees % 360) + 360) % 360;
}

}  // namespace

// The angles an arc covers, as two direction vectors in units of 2^-20 with y pointing
// up; integer cross products then decide on which side of each bound a pixel lies.
struct Painter::Sector {
  static constexpr double unit = 1 << 20;

  bool full = false;
  Wide from = 0;   // the start bound, 0-359 degrees
  Wide sweep = 0;  // degrees counter-clockwise from the start bound to the end bound
  Wide start_x = 0, start_y = 0;
  Wide end_x = 0, end_y = 0;

  Sector(Wide start_angle, Wide end_angle) {
    if (end_angle - start_angle >= 360) {
      full = true;
      return;
    }
    from = mod360(start_angle);
    const Wide to = mod360(end_angle);
    sweep = mod360(to - from);  // an end below the start wraps through 0 degrees
    direction(from, start_x, start_y);
    direction(to, end_x, end_y);
  }

  // The pie from the centre to past the ring's outer edge holds every pixel of the arc;
  // its box follows from the two bounds and the axis directions that lie between them.
  Box bounds(Wide reach) const {
    double lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;  // y up; the centre is in the pie
    const auto take = [&](double x, double y) {
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    };
    take(static_cast<double>(start_x) / unit, static_cast<double>(start_y) / unit);
    take(static_cast<double>(end_x) / unit, static_cast<double>(end_y) / unit);
    const double axes[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int k = 0; k < 4; ++k) {
      if (mod360(90 * k - from) <= sweep) take(axes[k][0], axes[k][1]);
    }
    // One pixel more than the outer edge and one for rounding, then within the ring's box.
    const double outer = static_cast<double>(reach + 1);
    const auto out = [&](double v) { return std::llround(v * outer); };
    const auto in_ring = [&](Wide v) { return std::clamp<Wide>(v, -reach, reach); };
    return {in_ring(out(lo_x) - 1), in_ring(out(-hi_y) - 1), in_ring(out(hi_x) + 1),
            in_ring(out(-lo_y) + 1)};
  }

  static void direction(Wide degrees, Wide& x, Wide& y) {
    const double radians = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    x = std::llround(std::cos(radians) * unit);
    y = std::llround(std::sin(radians) * unit);
  }

  static Wide cross(Wide ax, Wide ay, Wide bx, Wide by) { return ax * by - ay * bx; }

  // (x, y) is relative to the centre, y up.
  bool contains(Wide x, Wide y) const {
    if (full) return true;
    const Wide from_start = cross(start_x, start_y, x, y);  // >= 0: at or past the start
    const Wide to_end = cross(x, y, end_x, end_y);          // >= 0: at or before the end
    if (sweep == 0) return from_start == 0 && start_x * x + start_y * y >= 0;
    // Up to a half turn the sector is convex: inside both bounds.
    if (sweep <= 180) return from_start >= 0 && to_end >= 0;
    // Beyond that, outside the convex gap that runs on from the end back to the start.
    return !(from_start < 0 && to_end < 0);
  }
};

void Painter::fill_row(Wide y, Wide x0, Wide x1) {
  x0 = std::max<Wide>(x0, 0);
  x1 = std::min<Wide>(x1, screen_w - 1);
  if (x0 > x1) return;
  std::memset(&fb_.pixels[static_cast<std::size_t>(y * screen_w + x0)], color_,
              static_cast<std::size_t>(x1 - x0 + 1));
}

void Painter::fill_row_in_sector(Wide y, Wide x0, Wide x1, Wide cx, Wide cy, const Sector& sector) {
  x0 = std::max<Wide>(x0, 0);
  x1 = std::min<Wide>(x1, screen_w - 1);
  Box& t = arc_touched_;
  t.left = std::min(t.left, x0);
  t.right = std::max(t.right, x1);
  t.top = std::min(t.top, y);
  t.bottom = std::max(t.bottom, y);
  if (sector.sweep <= 180) {
    // Both bounds are linear in x along a row, so the pixels of a sector of at most a
    // half turn form one run: find its ends and fill between them.
    while (x0 <= x1 && !sector.contains(x0 - cx, cy - y)) ++x0;
    while (x1 > x0 && !sector.contains(x1 - cx, cy - y)) --x1;
    fill_row(y, x0, x1);
    return;
  }
  std::uint8_t* row = &fb_.pixels[static_cast<std::size_t>(y * screen_w)];
  for (Wide x = x0; x <= x1; ++x) {
    if (sector.contains(x - cx, cy - y)) row[x] = color_;
  }
}

Rect Painter::draw_ring(Wide cx, Wide cy, Wide r, const Sector* sector) {
  const Wide reach = thick_ ? r + 1 : r;
  const Box box = sector != nullptr ? sector->bounds(reach) : Box{-reach, -reach, reach, reach};
  // Clip the shape's box to the screen before computing any row.
  const Wide left = std::max<Wide>(cx + box.left, 0);
  const Wide right = std::min<Wide>(cx + box.right, screen_w - 1);
  const Wide top = std::max<Wide>(cy + box.top, 0);
  const Wide bottom = std::min<Wide>(cy + box.bottom, screen_h - 1);
  if (left > right || top > bottom) return {};
  const auto span = [&](Wide y, Wide x0, Wide x1) {
    x0 = std::max(x0, left);
    x1 = std::min(x1, right);
    if (x0 > x1) return;
    if (sector != nullptr) {
      fill_row_in_sector(y, x0, x1, cx, cy, *sector);
    } else {
      fill_row(y, x0, x1);
    }
  };
  const auto draw_row = [&](Wide y, const RowExtent& row) {
    if (row.outer < row.inner) return;
    if (row.inner == 0) {
      span(y, cx - row.outer, cx + row.outer);
    } else {
      span(y, cx - row.outer, cx - row.inner);
      span(y, cx + row.inner, cx + row.outer);
    }
  };
  RowExtent last{-1, -1};  // the row before, as a guess for the next
  const auto extent = [&](Wide dy) {
    last = thick_ ? thick_ring_row(r, dy, last) : thin_ring_row(r, dy);
    return last;
  };
  if (sector != nullptr) {
    // An arc's box is that of a pie, centre included, which can be far larger than the
    // arc: its runs say what it touched.
    arc_touched_ = {right + 1, bottom + 1, left - 1, top - 1};
    for (Wide y = top; y <= bottom; ++y) draw_row(y, extent(y - cy));
    const Box& t = arc_touched_;
    if (t.left > t.right) return {};
    return {static_cast<int>(t.left), static_cast<int>(t.top),
            static_cast<int>(t.right - t.left + 1), static_cast<int>(t.bottom - t.top + 1)};
  }
  // A whole ring is symmetric about its centre row: rows cy - d and cy + d share one
  // extent. Walk the distances the clipped rows cover.
  const Wide near = top > cy ? top - cy : bottom < cy ? cy - bottom : 0;
  const Wide far = std::max(cy - top, bottom - cy);
  for (Wide d = near; d <= far; ++d) {
    const RowExtent row = extent(d);
    if (cy - d >= top && cy - d <= bottom) draw_row(cy - d, row);
    if (d != 0 && cy + d >= top && cy + d <= bottom) draw_row(cy + d, row);
  }
  // A whole ring reaches every edge of its box, so the clipped box is what it touched.
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
          static_cast<int>(bottom - top + 1)};
}

Rect Painter::draw_line(int x1, int y1, int x2, int y2) {
  Wide ax = clamp16(x1), ay = clamp16(y1), bx = clamp16(x2), by = clamp16(y2);
  // Walk one pixel at a time along the axis on which the line is longer; `major` and
  // `minor` below name coordinates on those two axes.
  const bool x_major = std::abs(bx - ax) >= std::abs(by - ay);
  Wide a_major = x_major ? ax : ay, a_minor = x_major ? ay : ax;
  Wide b_major = x_major ? bx : by, b_minor = x_major ? by : bx;
  // Always walk towards growing major coordinates, so that a line and its reverse
  // round to the same pixels.
  if (a_major > b_major) {
    std::swap(a_major, b_major);
    std::swap(a_minor, b_minor);
  }
  const Wide major_len = b_major - a_major;
  const Wide minor_len = std::abs(b_minor - a_minor);
  const Wide minor_dir = b_minor >= a_minor ? 1 : -1;

  const Wide major_size = x_major ? screen_w : screen_h;
  const Wide minor_size = x_major ? screen_h : screen_w;
  const Wide major_stride = x_major ? 1 : screen_w;
  const Wide minor_stride = x_major ? screen_w : 1;

  const StepRange steps = clip_steps(a_major, major_len, major_size);
  if (steps.empty()) return {};
  // A thick line is three parallel lines, side by side across the major axis.
  const Wide half = thick_ ? 1 : 0;
  MinorStepper minor(major_len, minor_len, steps.first);
  // The centres move monotonically along the minor axis, so the first and the last
  // visible steps bound them.
  const Wide first_centre = a_minor + minor_dir * minor.offset();
  const Wide last_centre =
      a_minor + minor_dir * MinorStepper(major_len, minor_len, steps.last).offset();
  const Wide minor_lo = std::max<Wide>(std::min(first_centre, last_centre) - half, 0);
  const Wide minor_hi = std::min<Wide>(std::max(first_centre, last_centre) + half, minor_size - 1);
  if (minor_lo > minor_hi) return {};
  const auto major_lo = static_cast<int>(a_major + steps.first);
  const auto major_n = static_cast<int>(steps.last - steps.first + 1);
  const auto minor_lo_i = static_cast<int>(minor_lo);
  const auto minor_n = static_cast<int>(minor_hi - minor_lo + 1);
  const Rect touched = x_major ? Rect{major_lo, minor_lo_i, major_n, minor_n}
                               : Rect{minor_lo_i, major_lo, minor_n, major_n};
  // Every centre lies between the two ends, so when both ends keep a whole band on the
  // screen no step needs clamping.
  if (std::min(a_minor, b_minor) >= half && std::max(a_minor, b_minor) <= minor_size - 1 - half) {
    std::uint8_t* const base = fb_.pixels.data() + a_minor * minor_stride;
    const Wide dir_stride = minor_dir * minor_stride;
    for (Wide i = steps.first; i <= steps.last; ++i, minor.step()) {
      std::uint8_t* centre = base + (a_major + i) * major_stride + minor.offset() * dir_stride;
      if (half != 0) {
        centre[-minor_stride] = color_;
        centre[minor_stride] = color_;
      }
      *centre = color_;
    }
    return touched;
  }
  for (Wide i = steps.first; i <= steps.last; ++i, minor.step()) {
    const Wide centre = a_minor + minor_dir * minor.offset();
    const Wide lo = std::max<Wide>(centre - half, 0);
    const Wide hi = std::min<Wide>(centre + half, minor_size - 1);
    std::uint8_t* at_major = fb_.pixels.data() + (a_major + i) * major_stride;
    for (Wide m = lo; m <= hi; ++m) at_major[m * minor_stride] = color_;
  }
  return touched;
}

Rect Painter::draw_circle(int cx, int cy, int radius) {
  if (radius < 0) return {};
  return draw_ring(clamp16(cx), clamp16(cy), clamp16(radius), nullptr);
}

Rect Painter::draw_arc(int cx, int cy, int start_angle, int end_angle, int radius) {
  if (radius < 0) return {};
  const Sector sector(start_angle, end_angle);
  return draw_ring(clamp16(cx), clamp16(cy), clamp16(radius), sector.full ? nullptr : &sector);
}

}  // namespace platform::detail
