#include "motion/state.h"

namespace motion {

std::int16_t xpos = 320;
char dir = 'r';
char walk = 'f';
float size = 35.0f;
char key = 0;

void reset_state() {
  xpos = 320;
  dir = 'r';
  walk = 'f';
  size = 35.0f;
  key = 0;
}

}  // namespace motion
