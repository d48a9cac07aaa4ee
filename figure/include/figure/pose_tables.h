// The figure's poses, one table for each `Pose`, written facing right. The left-facing
// twin is the same table drawn through the mirror rule (see shapes.h), so only these
// are written out.
#pragma once

#include "figure/shapes.h"

namespace figure::tables {

using namespace notation;

// The head: outline, nose, eye, mouth and three strands of hair.
inline constexpr Shape head[] = {
    circle(x, y, R(1)),
    line(X(0.95), Y(-0.31), X(1.15), Y(0.31)),  // front edge of the nose
    line(X(1.15), Y(0.31), X(0.95), Y(0.31)),   // underside of the nose
    circle(X(0.7), Y(-0.41), R(0.1)),           // eye
    arc(X(0.75), Y(-0.85), 245, 270, R(1.5)),   // mouth
    arc(X(-1.35), Y(-0.95), 0, 40, R(1)),       // hair
    arc(X(-1), Y(-1), 0, 40, R(1)),             // hair
    arc(X(-0.65), Y(-0.95), 0, 40, R(1)),       // hair
};

// Legs apart: the standing figure, and the first half of each step.
inline constexpr Shape stride[] = {
    head_at(0),
    line(x, Y(1), x, Y(3.5)),                    // neck and trunk
    line(x, Y(3.5), X(1.25), Y(5.5)),            // front leg, straight
    line(X(1.25), Y(5.5), X(1.79), Y(5.4)),      // front foot
    line(x, Y(3.5), X(-0.4), Y(4.5)),            // back thigh
    line(X(-0.4), Y(4.5), X(-1.25), Y(5.35)),    // back shin
    line(X(-1.25), Y(5.35), X(-0.75), Y(5.55)),  // back foot, toes forward
    line(x, Y(1.4), X(1.5), Y(3.65)),            // front arm
    circle(X(1.56), Y(3.73), R(0.1)),            // front hand
    line(x, Y(1.4), X(-0.75), Y(4)),             // back arm
    circle(X(-0.78), Y(4.08), R(0.1)),           // back hand
};

// Mid-step: one leg straight under the body, the other passing it knee first.
inline constexpr Shape midwalk[] = {
    head_at(0),
    line(x, Y(1), x, Y(3.5)),                    // neck and trunk
    line(x, Y(3.5), x, Y(5.5)),                  // supporting leg
    line(x, Y(5.5), X(0.54), Y(5.5)),            // its foot, flat
    line(x, Y(3.5), X(0.5), Y(4.4)),             // passing thigh, knee forward
    line(X(0.5), Y(4.4), X(-0.75), Y(5.35)),     // passing shin, ankle behind
    line(X(-0.75), Y(5.35), X(-0.25), Y(5.45)),  // passing foot
    line(x, Y(1.4), X(0.25), Y(4.25)),           // front arm
    circle(X(0.25), Y(4.35), R(0.1)),            // front hand
    line(x, Y(1.4), X(-0.25), Y(4.25)),          // back arm
    circle(X(-0.25), Y(4.35), R(0.1)),           // back hand
};

// The crouch before and after a jump: head and shoulders 50 pixels lower, hip 30 lower,
// hands, front foot and back ankle where the stride puts them, so both knees bend.
inline constexpr Shape jump[] = {
    head_at(50),
    line(x, YsPlus(50), x, Yplus(30, 3.5)),            // neck and trunk, shortened
    line(x, Yplus(30, 3.5), X(1), Y(4.5)),             // front thigh, knee forward
    line(X(1), Y(4.5), X(1.3), Y(5.5)),                // front shin
    line(X(1.25), Y(5.5), X(1.79), Y(5.4)),            // front foot, as in the stride
    line(x, Yplus(30, 3.5), X(-0.9), Yplus(10, 4.5)),  // back thigh
    line(X(-0.9), Yplus(10, 4.5), X(-1.25), Y(5.35)),  // back shin
    line(X(-1.25), Y(5.35), X(-1.75), Y(5.55)),        // back foot, toes backwards
    line(x, Yplus(50, 1.4), X(1.5), Y(3.65)),          // front arm, from the lowered shoulder
    circle(X(1.56), Y(3.73), R(0.1)),                  // front hand
    line(x, Yplus(50, 1.4), X(-0.75), Y(4)),           // back arm
    circle(X(-0.78), Y(4.08), R(0.1)),                 // back hand
};

}  // namespace figure::tables
