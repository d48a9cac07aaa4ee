#include "motion/walk.h"

#include "figure/poses.h"
#include "motion/state.h"
#include "platform/graphics.h"

namespace motion {
namespace {

using Pose = void (*)(float, std::int16_t, std::int16_t);

// Draws the pose and at once erases it: the platform holds each pose on view between
// the two, so the walk's speed is set there, not here.
void flash(Pose pose, float s, std::int16_t x, std::int16_t y) {
  platform::setcolor(platform::white);
  pose(s, x, y);
  platform::setcolor(platform::black);
  pose(s, x, y);
}

// One walk: `step` is +50 or -50 pixels. The key test comes only before each step, so a
// step once begun always completes; the edge test comes after the state is stored, so
// a walk that crosses an edge leaves xpos beyond it.
void walk_on(float s, std::int16_t x, std::int16_t y, int step, Pose stride, Pose midwalk,
             char facing) {
  while (!platform::kbhit()) {
    x = static_cast<std::int16_t>(x + step);
    flash(stride, s, x, y);
    x = static_cast<std::int16_t>(x + step);
    flash(midwalk, s, x, y);
    xpos = x;
    dir = facing;
    walk = 't';
    if (step > 0 ? x > right_edge : x < left_edge) break;
  }
}

}  // namespace

void walkright(float s, std::int16_t x, std::int16_t y) {
  walk_on(s, x, y, step_length, figure::rstride, figure::rmidwalk, 'r');
}

void walkleft(float s, std::int16_t x, std::int16_t y) {
  walk_on(s, x, y, -step_length, figure::lstride, figure::lmidwalk, 'l');
}

void rmove(float s) {
  while (!platform::kbhit()) {
    walkright(s, left_edge, walk_height);
    walkleft(s, right_edge, walk_height);
  }
}

void lmove(float s) {
  while (!platform::kbhit()) {
    walkleft(s, right_edge, walk_height);
    walkright(s, left_edge, walk_height);
  }
}

}  // namespace motion
