// The figure's state, shared by the command handlers and the walks: where the head's
// centre is, which way the figure faces, whether it walks, its scale and the last key.
#pragma once

#include <cstdint>

#include "figure/poses.h"

namespace motion {

enum class Walk : std::uint8_t { standing, walking };

extern std::int16_t xpos;   // x of the head's centre, in pixels
extern figure::Facing dir;  // which way the figure faces
extern Walk walk;           // whether it walks or stands
extern float size;          // the scale: the head's radius in pixels
extern char key;            // the last key read

// Puts the state back to how the program starts: standing at x 320, facing right, scale 35.
void reset_state();

}  // namespace motion
