#include "app/program.h"

#include <cstdint>
#include <iostream>

#include "figure/poses.h"
#include "motion/state.h"
#include "motion/walk.h"
#include "platform/graphics.h"

namespace app {
namespace {

using figure::Facing;
using figure::Pose;
using motion::dir;
using motion::ground;
using motion::size;
using motion::Walk;
using motion::walk;
using motion::xpos;
using platform::setcolor;

constexpr std::int16_t raised = 150;  // head height half-way up a jump
constexpr std::int16_t top = 100;     // head height at the top of a jump
constexpr float scale_step = 3.0f;
constexpr float smallest_to_shrink = 14.0f;  // 14 - 3 = 11, the smallest scale
constexpr float largest_to_grow = 47.0f;     // 47 + 3 = 50, the largest scale

// The jump, in place: each pose flashed with the head height it is given.
struct Leap {
  Pose pose;
  std::int16_t y;
};
constexpr Leap leap[] = {
    {Pose::jump, ground},    // crouching, the head drawn 50 pixels lower
    {Pose::stride, raised},  // half-way up
    {Pose::midwalk, top},    // at the top
    {Pose::stride, raised},  // half-way down
    {Pose::jump, ground},    // landing in a crouch
};

// The figure where it stands: at xpos on the ground, facing dir, at the current scale.
void show(Pose pose) {
  setcolor(platform::white);
  figure::draw(pose, dir, size, xpos, ground);
}

void erase(Pose pose) {
  setcolor(platform::black);
  figure::draw(pose, dir, size, xpos, ground);
}

// Walks in the direction faced, then patrols from the far edge, until a key waits.
void walkon() {
  if (dir == Facing::right) {
    motion::walkright(size, xpos, ground);
    motion::lmove(size);
  } else {
    motion::walkleft(size, xpos, ground);
    motion::rmove(size);
  }
}

// Takes the standing figure off the screen and walks on.
void startwalk() {
  erase(Pose::stride);
  setcolor(platform::white);
  walkon();
}

void dowalk() {
  startwalk();
}

void dostop() {
  show(Pose::stride);
  walk = Walk::standing;
}

void doturn() {
  erase(Pose::stride);
  dir = dir == Facing::left ? Facing::right : Facing::left;
  show(Pose::stride);
  if (walk == Walk::walking) startwalk();
}

void dojump() {
  erase(Pose::stride);
  for (const Leap& at : leap) figure::flash(at.pose, dir, size, xpos, at.y);
  show(Pose::stride);
  if (walk == Walk::walking) startwalk();
}

// Moving away or nearer changes the scale only while walking and within the limits;
// at a limit a walking figure walks on unchanged, and a standing one is left alone.
void rescale(bool within_limit, float change) {
  if (walk != Walk::walking) return;
  if (!within_limit) {
    walkon();
    return;
  }
  erase(Pose::stride);
  setcolor(platform::white);
  size = size + change;
  walkon();
}

void doaway() {
  rescale(size >= smallest_to_shrink, -scale_step);
}
void donearer() {
  rescale(size <= largest_to_grow, scale_step);
}

// Runs the command for the key; false when the key is no command.
bool command(char key) {
  switch (key) {
    case 'w':
    case 'W':
      dowalk();
      return true;
    case 't':
    case 'T':
      doturn();
      return true;
    case 's':
    case 'S':
      dostop();
      return true;
    case 'j':
    case 'J':
      dojump();
      return true;
    case 'a':
    case 'A':
      doaway();
      return true;
    case 'n':
    case 'N':
      donearer();
      return true;
    default:
      return false;
  }
}

}  // namespace

int run() {
  motion::reset_state();

  int driver = platform::detect;
  int mode = 0;
  platform::initgraph(&driver, &mode, "");
  platform::setlinestyle(0, 0, 3);
  platform::setfillstyle(0, 0);
  platform::sleep(1);
  std::cout << menu_first;
  std::cout << menu_second;
  show(Pose::stride);

  for (;;) {
    // Codes 128-255 are negative as a char, so they match no command.
    motion::key = static_cast<char>(platform::getch());
    if (!command(motion::key)) break;
  }
  platform::closegraph();
  return 0;
}

}  // namespace app
