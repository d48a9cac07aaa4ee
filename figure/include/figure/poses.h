// The figure's poses. Each draws the whole figure once, in the current colour, with its
// head's centre at (x, y) and scale s (the head's radius in pixels, the unit of every
// other distance). The r functions face right (towards growing x), the l functions left.
// They keep no state and allocate nothing.
#pragma once

#include <cstdint>

namespace figure {

void rhead(float s, std::int16_t x, std::int16_t y);
void lhead(float s, std::int16_t x, std::int16_t y);

// Legs apart: standing, and the first half of each step.
void rstride(float s, std::int16_t x, std::int16_t y);
void lstride(float s, std::int16_t x, std::int16_t y);

// Between two strides, and at the top of a jump.
void rmidwalk(float s, std::int16_t x, std::int16_t y);
void lmidwalk(float s, std::int16_t x, std::int16_t y);

// The crouch before and after a jump; y is the head's height when upright.
void rjump(float s, std::int16_t x, std::int16_t y);
void ljump(float s, std::int16_t x, std::int16_t y);

}  // namespace figure
