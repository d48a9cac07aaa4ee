// The figure's poses. A pose draws the whole figure once, in the current colour, with
// its head's centre at (x, y) and `scale` as the head's radius in pixels, the unit of
// every other distance. Every pose faces right (towards growing x) or left; the left
// twin is the right one through the mirror rule. Drawing keeps no state and allocates
// nothing.
#pragma once

#include <cstdint>

namespace figure {

enum class Pose : std::uint8_t {
  head,     // the head alone
  stride,   // legs apart: standing, and the first half of each step
  midwalk,  // between two strides, and at the top of a jump
  jump,     // the crouch before and after a jump; y is the head's height when upright
};

enum class Facing : std::uint8_t { right, left };

void draw(Pose pose, Facing facing, float scale, std::int16_t x, std::int16_t y);

// Draws the pose in white and at once again in black. A window shows it in between:
// the platform holds each pose on view there, so an animation's speed is set there.
void flash(Pose pose, Facing facing, float scale, std::int16_t x, std::int16_t y);

}  // namespace figure
