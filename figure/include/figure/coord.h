// The arithmetic that turns a pose's arguments into pixel coordinates.
//
// The figure was first drawn by code whose sums ran on the x87 FPU in its 80-bit format:
// a product k·s is rounded to a 64-bit significand, then the sum b + k·s is rounded to a
// 64-bit significand (round to nearest, ties to even), and the result is truncated toward
// zero into a 16-bit int. Those two roundings decide some pixels (35 × 1.4 lands just
// below 49, so y 200 + 1.4·35 gives 248, where plain double arithmetic gives 249). The
// functions here reproduce them exactly with integer arithmetic, so the pixels are the
// same whatever `long double` is on the machine that builds the program.
#pragma once

#include <cstdint>

namespace figure {

// A result beyond the 16-bit range is clamped to its nearest end, so that a figure far
// off the screen stays off it. A scale or coefficient that is not a number (or an
// infinity times zero) gives INT16_MIN.
// trunc(base + k·s): base enters exactly, k is the double nearest its decimal, s the
// float scale; k·s and then the sum are each rounded to a 64-bit significand.
std::int16_t coord(int base, double k, float s);

// trunc((base + s) + d): base + s is formed and rounded first, then d is added and the
// sum rounded again. Differs from coord(base + d, 1, s) only for tiny or huge s, but it
// is its own rule, so it has its own function.
std::int16_t coord_plus(int base, float s, int d);

}  // namespace figure
