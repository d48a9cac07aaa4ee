// A pose as data: a list of shapes whose coordinates are written in terms of the pose's
// arguments (s, x, y), drawn facing right as written or left through the mirror rule.
#pragma once

#include <cstdint>

#include "figure/poses.h"

namespace figure {

// How one drawn number is made from the pose's arguments.
enum class Term : std::uint8_t {
  x,         // the x argument itself
  y,         // y + d, in integers
  x_scaled,  // trunc(x + k·s); the left-facing twin uses trunc(x − k·s)
  y_scaled,  // trunc((y + d) + k·s), d added to y in integers first
  radius,    // trunc(k·s)
  y_plus_s,  // trunc((y + s) + d): y + s is formed before d is added
};

struct Value {
  Term term = Term::x;
  std::int16_t d = 0;  // whole pixels added to y
  double k = 0;        // multiple of the scale
};

enum class Kind : std::uint8_t {
  head,    // the head table, its centre at (x, y + d); `at[1].d` holds d
  line,    // at[0..3]: x1, y1, x2, y2
  circle,  // at[0..2]: centre x, centre y, radius
  arc,     // at[0..2]: centre x, centre y, radius; from `start` to `end` degrees
};

struct Shape {
  Kind kind = Kind::line;
  Value at[4] = {};
  std::int16_t start = 0;  // arc angles, degrees counter-clockwise from 3 o'clock
  std::int16_t end = 0;
};

struct Angles {
  int start;
  int end;
};

// A left-facing arc is the right-facing one reflected about the vertical: [a, b] becomes
// [180 − b, 180 − a], each angle brought into 0..359.
constexpr int mirror_angle(int a) {
  return ((180 - a) % 360 + 360) % 360;
}
constexpr Angles mirror(Angles a) {
  return {mirror_angle(a.end), mirror_angle(a.start)};
}

// The tables are written in this notation: X(k), Y(k), Yplus(d, k) = Y+d(k), R(k), the
// bare arguments x and y, and YsPlus(d) = trunc((y + s) + d).
namespace notation {

inline constexpr Value x{Term::x, 0, 0};
inline constexpr Value y{Term::y, 0, 0};
constexpr Value X(double k) {
  return {Term::x_scaled, 0, k};
}
constexpr Value Y(double k) {
  return {Term::y_scaled, 0, k};
}
constexpr Value Yplus(std::int16_t d, double k) {
  return {Term::y_scaled, d, k};
}
constexpr Value R(double k) {
  return {Term::radius, 0, k};
}
constexpr Value YsPlus(std::int16_t d) {
  return {Term::y_plus_s, d, 0};
}

constexpr Shape head_at(std::int16_t d) {
  return {Kind::head, {x, {Term::y, d, 0}, {}, {}}};
}
constexpr Shape line(Value x1, Value y1, Value x2, Value y2) {
  return {Kind::line, {x1, y1, x2, y2}};
}
constexpr Shape circle(Value cx, Value cy, Value r) {
  return {Kind::circle, {cx, cy, r, {}}};
}
constexpr Shape arc(Value cx, Value cy, std::int16_t start, std::int16_t end, Value r) {
  return {Kind::arc, {cx, cy, r, {}}, start, end};
}

}  // namespace notation

// The value of one term for the given arguments and facing.
std::int16_t evaluate(const Value& v, Facing facing, float s, int x, int y);

}  // namespace figure
