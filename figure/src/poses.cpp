/*
 * Turns a pose's table of shapes into platform drawing calls. draw picks the table and its rows
 * are drawn in order, with evaluate making each stored term a 16-bit pixel value just before the
 * call. Facing changes horizontal offsets and arc angles; heights and radii ignore it.
 */
#include "figure/poses.h"

#include <algorithm>
#include <span>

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

std::span<const Shape> shapes(Pose pose) {
  switch (pose) {
    case Pose::head:
      return tables::head;
    case Pose::stride:
      return tables::stride;
    case Pose::midwalk:
      return tables::midwalk;
    case Pose::jump:
      return tables::jump;
  }
  return {};
}

// Draws the shapes in order; a head row draws the head's own table with the same facing.
void draw_shapes(std::span<const Shape> pose, Facing facing, float s, int x, int y) {
  for (const Shape& shape : pose) {
    const auto at = [&](int i) { return evaluate(shape.at[i], facing, s, x, y); };
    switch (shape.kind) {
      case Kind::head:
        // The shifted height stays an int, so clamping to 16 bits waits until each head term is
        // evaluated.
        draw_shapes(tables::head, facing, s, x, y + shape.at[1].d);
        break;
      case Kind::line:
        platform::line(at(0), at(1), at(2), at(3));
        break;
      case Kind::circle:
        platform::circle(at(0), at(1), at(2));
        break;
      case Kind::arc: {
        Angles angles{shape.start, shape.end};
        // evaluate mirrors the centre but knows nothing of angles, so they are turned here: 0 to
        // 90 becomes 90 to 180.
        if (facing == Facing::left) angles = mirror(angles);
        platform::arc(at(0), at(1), angles.start, angles.end, at(2));
        break;
      }
    }
  }
}

}  // namespace

std::int16_t evaluate(const Value& v, Facing facing, float s, int x, int y) {
  switch (v.term) {
    case Term::x:
      return plain(x);
    case Term::y:
      return plain(y + v.d);
    case Term::x_scaled:
      // Negating k reflects the offset about x before truncation: x 320, k 0.5, s 35 gives 337
      // facing right and 302 facing left.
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

void draw(Pose pose, Facing facing, float scale, std::int16_t x, std::int16_t y) {
  draw_shapes(shapes(pose), facing, scale, x, y);
}

void flash(Pose pose, Facing facing, float scale, std::int16_t x, std::int16_t y) {
  platform::setcolor(platform::white);
  draw(pose, facing, scale, x, y);
  // The current colour is still black on return.
  platform::setcolor(platform::black);
  draw(pose, facing, scale, x, y);
}

}  // namespace figure
