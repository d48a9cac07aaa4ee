// Walking: step by step in one direction, or to and fro between the screen's edges,
// until a key is waiting. None of these reads the key; they return so that the
// program's key loop reads it next.
#pragma once

#include <cstdint>

namespace motion {

inline constexpr int step_length = 50;
inline constexpr int left_edge = 0;
inline constexpr int right_edge = 640;
// The head's height when the figure stands upright, where every walk happens.
inline constexpr std::int16_t ground = 200;

// Steps right from x (a working copy) until a key waits or the figure has passed the right edge.
void walkright(float s, std::int16_t x, std::int16_t y);
// Steps left from x until a key waits or the figure has passed the left edge.
void walkleft(float s, std::int16_t x, std::int16_t y);
// Patrols: right from the left edge, then left from the right edge, until a key waits.
void rmove(float s);
// Patrols: left from the right edge, then right from the left edge, until a key waits.
void lmove(float s);

}  // namespace motion
