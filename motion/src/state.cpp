/*
 * Holds the shared state; initialisers and reset_state repeat the same values, so change both
 * together.
 */
#include "motion/state.h"

namespace motion {

std::int16_t xpos = 320;
figure::Facing dir = figure::Facing::right;
Walk walk = Walk::standing;
float size = 35.0f;
char key = 0;

void reset_state() {
  xpos = 320;
  dir = figure::Facing::right;
  walk = Walk::standing;
  size = 35.0f;
  key = 0;
}

}  // namespace motion
