// stickwalk as a person meets it: started in an X server, typed into, looked at and
// closed, each screen compared pixel for pixel with what the replay tool says the
// window shows after the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

class Stickwalk : public ProgramTest {
 protected:
  // Waits until the window shows `want`; the failure names the step.
  void expect_screen(const Image& want, const std::string& step) {
    EXPECT_TRUE(session_->wait_for(want, frame_timeout))
        << step << ": the window never showed the expected screen; "
        << session_->save_failure(step, &want);
  }
};

TEST_F(Stickwalk, StartsWithMenuAndStandingFigure) {
  start();
  // It stays so while nobody types.
  EXPECT_TRUE(session().holds(standing(), milliseconds(300)))
      << "the start-up screen changed with no key pressed; "
      << session().save_failure("idle", &standing());
  EXPECT_TRUE(session().program().running());
}

TEST_F(Stickwalk, TurnFacesLeftAndBackAgain) {
  const Image& left = turned();
  ASSERT_NE(left, standing());
  start();
  session().type({"t"});
  expect_screen(left, "first-turn");
  session().type({"t"});
  expect_screen(standing(), "second-turn");
}

// Every screen of the jump is one that the replay shows for it, it gets off the
// ground, and it ends standing where it started.
TEST_F(Stickwalk, JumpEndsStandingWhereItStarted) {
  const Replay jump = replay({"j@1", "q@2"}, {.frames = true});
  ASSERT_EQ(jump.last, standing());
  std::vector<Image> in_air;
  for (const Image& f : jump.frames) {
    if (f != standing()) in_air.push_back(f);
  }
  ASSERT_FALSE(in_air.empty());

  start();
  session().type({"j"});
  bool jumped = false;
  const bool ok = session().watch(frame_timeout, [&](const Image& screen) {
    if (screen == standing()) return jumped ? Verdict::done : Verdict::wait;
    if (std::find(in_air.begin(), in_air.end(), screen) == in_air.end()) return Verdict::fail;
    jumped = true;
    return Verdict::wait;
  }) == Outcome::done;
  EXPECT_TRUE(ok) << (jumped ? "a screen that the jump never shows, or no landing; "
                             : "the jump never showed; ")
                  << session().save_failure("jump");
}

// 'a' and 'n' leave a standing figure alone: the screen does not change, and a turn
// afterwards shows the figure at its old place and scale.
class WhileStanding : public Stickwalk, public ::testing::WithParamInterface<const char*> {};

TEST_P(WhileStanding, ScaleKeyChangesNothing) {
  const std::string key = GetParam();
  const Image& left = turned();
  start();
  session().type({key, "t"});
  const bool ok = session().watch(frame_timeout, [&](const Image& screen) {
    if (screen == left) return Verdict::done;
    return screen == standing() ? Verdict::wait : Verdict::fail;
  }) == Outcome::done;
  EXPECT_TRUE(ok) << "after '" << key << "' and 't' the window showed something else; "
                  << session().save_failure("after-" + key, &left);
}

INSTANTIATE_TEST_SUITE_P(AwayAndNearer, WhileStanding, ::testing::Values("a", "n"),
                         [](const auto& info) { return std::string(info.param); });

// A walk stopped while the figure is in view leaves it standing at a place a walk
// reaches, on a stride that no moment of the walk shows, and it stays so.
TEST_F(Stickwalk, WalkThenStopLeavesOneStandingStride) {
  const Walk& w = walk();
  ASSERT_FALSE(w.stops.size() == 0);
  start();
  session().type({"w"});
  ASSERT_TRUE(session().wait_for_change(standing(), frame_timeout))
      << "the figure did not start walking; " << session().save_failure("walk", &standing());
  const int found = stop_in_view(Screens({standing()}));
  ASSERT_GE(found, 0);
  const Image& stopped = w.stops[static_cast<std::size_t>(found)];
  const int x = w.stop_at[static_cast<std::size_t>(found)].first;
  RecordProperty("stopped_at_x", x);
  EXPECT_TRUE(session().holds(stopped, milliseconds(300)))
      << "the figure moved on after standing at x " << x << "; "
      << session().save_failure("stopped", &stopped);
}

class QuitKey : public Stickwalk, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuitKey, EndsTheProgramWithStatusZero) {
  start();
  session().type({GetParam()});
  expect_clean_exit(std::string("key ") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitKey, ::testing::Values("q", "Escape", "Up", "F1"),
                         [](const auto& info) { return std::string(info.param); });

// A key held down before the window appears, repeating all the while, is no command to
// it: the program goes on through start-up and takes the keys typed to it (a turn, the
// barrier: every repeat sent before it has been handled once the turn shows). Once
// released, the same key pressed again is taken.
class HeldKey : public Stickwalk, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeldKey, FromBeforeTheWindowIsNoCommand) {
  start({.key_held = GetParam()});
  session().type({"t"});
  expect_screen(turned(), "turned");
  ASSERT_TRUE(session().program().running()) << session().diagnostics();
  session().client().release(GetParam());
  session().type({GetParam()});
  expect_clean_exit(std::string("key ") + GetParam() + " after its release");
}

// A key without a character, and a letter, which comes as text too.
INSTANTIATE_TEST_SUITE_P(Keys, HeldKey, ::testing::Values("Escape", "q"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Stickwalk, ClosingTheWindowEndsTheProgram) {
  start();
  session().client().request_close(session().window());
  expect_clean_exit("WM_DELETE_WINDOW");
}

// SIGINT and SIGTERM at each stage of the program's life: reliability_test.cpp.

// With standard output a pipe, the menu waits in the stream's buffer while the
// program runs, through start-up and commands, and is written once as it ends.
TEST_F(Stickwalk, MenuReachesAPipeOnceAtTheEnd) {
  const Image& left = turned();
  start();
  EXPECT_FALSE(readable_now(session().stdout_fd())) << "output before any key";
  session().type({"t"});
  expect_screen(left, "turn");
  EXPECT_FALSE(readable_now(session().stdout_fd())) << "output after a command";
  session().type({"q"});
  ASSERT_TRUE(session().wait_exit(exit_timeout));
  EXPECT_EQ(session().read_stdout(exit_timeout), menu);
}

TEST(NoDisplay, GraphicsErrorOnStandardOutputAndStatus255) {
  // Neither an X display nor a Wayland one.
  const Output out = run({STICKWALK_BIN}, {"PATH=/usr/bin:/bin"}, milliseconds(15000));
  EXPECT_TRUE(out.exit.exited() && out.exit.code() == 255) << out.exit.describe();
  EXPECT_EQ(out.out, "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  EXPECT_TRUE(out.err.size() > 1 && out.err.back() == '\n') << out.err;
}

}  // namespace
}  // namespace e2e
