#include "motion/walk.h"

#include "figure/poses.h"
#include "motion/state.h"
#include "platform/graphics.h"

namespace motion {
namespace {

using figure::Facing;
using figure::Pose;

// One walk, a step of 50 pixels each pose in the direction faced. The key test comes
// only before each step, so a step once begun always completes; the edge test comes
// after the state is stored, so a walk that crosses an edge leaves xpos beyond it.
void walk_on(float s, std::int16_t x, std::int16_t y, Facing facing) {
  const int step = facing == Facing::left ? -step_length : step_length;
  while (!platform::kbhit()) {
    x = static_cast<std::int16_t>(x + step);
    figure::flash(Pose::stride, facing, s, x, y);
    x = static_cast<std::int16_t>(x + step);
    figure::flash(Pose::midwalk, facing, s, x, y);
    xpos = x;
    dir = facing;
    walk = Walk::walking;
    if (facing == Facing::left ? x < left_edge : x > right_edge) break;
  }
}

}  // namespace

void walkright(float s, std::int16_t x, std::int16_t y) {
  walk_on(s, x, y, Facing::right);
}

void walkleft(float s, std::int16_t x, std::int16_t y) {
  walk_on(s, x, y, Facing::left);
}

void rmove(float s) {
  while (!platform::kbhit()) {
    walkright(s, left_edge, ground);
    walkleft(s, right_edge, ground);
  }
}

void lmove(float s) {
  while (!platform::kbhit()) {
    walkleft(s, right_edge, ground);
    walkright(s, left_edge, ground);
  }
}

}  // namespace motion
