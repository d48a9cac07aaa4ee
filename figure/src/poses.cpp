#include "figure/poses.h"

#include <algorithm>

#include "figure/coord.h"
#include "figure/pose_tables.h"
#include "figure/shapes.h"
#include "platform/graphics.h"

namespace figure {
namespace {

// A whole-number value passed on as it is, clamped to 16 bits like every other value.
std::int16_t plain(int v) {
  return static_cast<std::int16_t>(std::clamp(v, INT16_MIN, INT16_MAX));
}

}  // namespace

std::int16_t evaluate(const Value& v, Facing facing, float s, int x, int y) {
  switch (v.term) {
    case Term::x:
      return plain(x);
    case Term::y:
      return plain(y + v.d);
    case Term::x_scaled:
      return coord(x, facing == Facing::left ? -v.k : v.k, s);
    case Term::y_scaled:
      return coord(y + v.d, v.k, s);
    case Term::radius:
      return coord(0, v.k, s);
    case Term::y_plus_s:
      return coord_plus(y, s, v.d);
  }
  return INT16_MIN;
}

void draw(std::span<const Shape> pose, Facing facing, float s, int x, int y) {
  for (const Shape& shape : pose) {
    const auto at = [&](int i) { return evaluate(shape.at[i], facing, s, x, y); };
    switch (shape.kind) {
      case Kind::head:
        draw(tables::head, facing, s, x, y + shape.at[1].d);
        break;
      case Kind::line:
        platform::line(at(0), at(1), at(2), at(3));
        break;
      case Kind::circle:
        platform::circle(at(0), at(1), at(2));
        break;
      case Kind::arc: {
        Angles angles{shape.start, shape.end};
        if (facing == Facing::left) angles = mirror(angles);
        platform::arc(at(0), at(1), angles.start, angles.end, at(2));
        break;
      }
    }
  }
}

void rhead(float s, std::int16_t x, std::int16_t y) {
  draw(tables::head, Facing::right, s, x, y);
}
void lhead(float s, std::int16_t x, std::int16_t y) {
  draw(tables::head, Facing::left, s, x, y);
}

void rstride(float s, std::int16_t x, std::int16_t y) {
  draw(tables::stride, Facing::right, s, x, y);
}
void lstride(float s, std::int16_t x, std::int16_t y) {
  draw(tables::stride, Facing::left, s, x, y);
}

void rmidwalk(float s, std::int16_t x, std::int16_t y) {
  draw(tables::midwalk, Facing::right, s, x, y);
}
void lmidwalk(float s, std::int16_t x, std::int16_t y) {
  draw(tables::midwalk, Facing::left, s, x, y);
}

void rjump(float s, std::int16_t x, std::int16_t y) {
  draw(tables::jump, Facing::right, s, x, y);
}
void ljump(float s, std::int16_t x, std::int16_t y) {
  draw(tables::jump, Facing::left, s, x, y);
}

}  // namespace figure
