// The walks on their own, on the trace device.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "backends/trace/trace.h"
#include "motion/state.h"
#include "motion/walk.h"
#include "platform/call_recorder.h"
#include "platform/graphics.h"
#include "replay_harness.h"

namespace {

using figure::Facing;

// Presses one key before the given kbhit call (0: never).
class KeyAt final : public platform::KeyScript {
 public:
  explicit KeyAt(unsigned long at) : at_(at) {}
  void before_kbhit(unsigned long n, platform::KeyBuffer& keys) override {
    // Equality presses the key at one call number only, so a walk that keeps polling afterwards
    // gets no second key.
    if (n == at_) keys.push_char('x');
  }
  void on_wait(unsigned long, platform::KeyBuffer&) override { FAIL() << "walks never read keys"; }

 private:
  unsigned long at_;
};

// Strides and mid-steps are kept apart, each in drawing order; how the two kinds interleaved is
// not recorded.
struct Walked {
  std::vector<int> strides;
  std::vector<int> midsteps;
  bool screen_black = false;  // when the walk returned
};

// Runs one walk with a fresh figure state and returns the x of every pose it showed.
Walked run(const std::function<void()>& action, unsigned long key_at) {
  std::FILE* out = std::tmpfile();
  KeyAt keys(key_at);
  platform::TraceDevice device(&keys);
  platform::StreamCallRecorder recorder(out);
  platform::install_device(&device);
  platform::install_call_recorder(&recorder);
  int driver = 0, mode = 0;
  platform::initgraph(&driver, &mode, "");
  // The state is reset before the action but not after it, so the tests can still read the motion
  // globals the walk left once this function returns.
  motion::reset_state();
  action();
  // A value-initialised framebuffer is all zero, which is black. The comparison comes before
  // closegraph so that it sees the screen exactly as the walk left it.
  const bool black = platform::screen().pixels == platform::Framebuffer{}.pixels;
  platform::closegraph();
  // The device is a local of this function, so it is detached before it goes out of scope.
  platform::install_device(nullptr);

  // Switching a stream from writing to reading needs a repositioning call; this one also flushes
  // the trace still buffered.
  std::rewind(out);
  std::vector<std::string> lines;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) {
    std::string line(buf);
    // Drops the newline fgets keeps. This relies on each trace line ending in one and fitting the
    // 255 characters the buffer can hold.
    line.pop_back();
    lines.push_back(line);
  }
  std::fclose(out);
  Walked walked;
  walked.screen_black = black;
  // Anything that is not a stride, a crouch included, is counted as a mid-step.
  for (const auto& pose : harness::shown_poses(lines)) {
    (pose.kind == 's' ? walked.strides : walked.midsteps).push_back(pose.x);
  }
  return walked;
}

Walked run_walk(void (*walk)(float, std::int16_t, std::int16_t), int x, unsigned long key_at = 0) {
  return run([&] { walk(35.0f, static_cast<std::int16_t>(x), 200); }, key_at);
}

// Each step shows a stride 50 pixels on and a mid-step 100 on, and the edge is tested only after
// the step. From 540 the first step ends at 640, not yet past the edge, so a second shows 690 and
// 740; from 700 one step is still taken.
TEST(Walk, StepsUntilPastTheEdge) {
  struct Row {
    const char* name;
    void (*walk)(float, std::int16_t, std::int16_t);
    int from;
    std::vector<int> strides, midsteps;
  };
  const std::vector<Row> rows{
      {"right from 0",
       motion::walkright,
       0,
       {50, 150, 250, 350, 450, 550, 650},
       {100, 200, 300, 400, 500, 600, 700}},
      {"left from 640",
       motion::walkleft,
       640,
       {590, 490, 390, 290, 190, 90, -10},
       {540, 440, 340, 240, 140, 40, -60}},
      {"right from 600", motion::walkright, 600, {650}, {700}},
      {"right from 700 still steps once", motion::walkright, 700, {750}, {800}},
      {"left from 0 still steps once", motion::walkleft, 0, {-50}, {-100}},
      {"640 exactly is not past the right edge", motion::walkright, 540, {590, 690}, {640, 740}},
      {"0 exactly is not past the left edge", motion::walkleft, 100, {50, -50}, {0, -100}},
  };
  for (const Row& row : rows) {
    const Walked walked = run_walk(row.walk, row.from);
    EXPECT_EQ(walked.strides, row.strides) << row.name;
    EXPECT_EQ(walked.midsteps, row.midsteps) << row.name;
    EXPECT_EQ(motion::xpos, row.midsteps.back()) << row.name;
    EXPECT_EQ(motion::walk, motion::Walk::walking) << row.name;
    EXPECT_TRUE(walked.screen_black) << row.name;
    EXPECT_EQ(motion::dir, row.walk == motion::walkright ? Facing::right : Facing::left)
        << row.name;
  }
}

TEST(Walk, AKeyAlreadyWaitingStopsEveryWalkBeforeItDraws) {
  for (auto walk : {motion::walkright, motion::walkleft}) {
    const Walked walked = run_walk(walk, 320, 1);
    EXPECT_TRUE(walked.strides.empty() && walked.midsteps.empty());
    EXPECT_EQ(motion::xpos, 320);
    // Holds for walkleft too: the key test comes before the walk turns the figure, so the
    // direction from the reset stays.
    EXPECT_EQ(motion::dir, Facing::right);
    EXPECT_EQ(motion::walk, motion::Walk::standing);
  }
  for (auto patrol : {motion::rmove, motion::lmove}) {
    const Walked walked = run([&] { patrol(35.0f); }, 1);
    EXPECT_TRUE(walked.strides.empty() && walked.midsteps.empty());
    EXPECT_EQ(motion::walk, motion::Walk::standing);
  }
}

TEST(Walk, AKeyPressedMidStepLetsTheStepFinish) {
  // The key arrives before the second test: the first step is complete, both poses erased.
  const Walked walked = run_walk(motion::walkright, 320, 2);
  // One whole step from 320: the stride at 370, the mid-step at 420. A walk that missed the key
  // would go on to 470.
  EXPECT_EQ(walked.strides, std::vector<int>{370});
  EXPECT_EQ(walked.midsteps, std::vector<int>{420});
  EXPECT_EQ(motion::xpos, 420);
  EXPECT_TRUE(walked.screen_black);
}

}  // namespace
