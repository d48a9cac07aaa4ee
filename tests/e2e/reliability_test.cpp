// stickwalk in a real window under abuse: ten thousand key presses at once, and
// SIGINT, SIGTERM or SIGHUP at each stage of its life. Each screen is compared pixel for pixel
// with what the replay tool says the window shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "xsession/proc.h"

namespace e2e {
namespace {

constexpr int flood_size = 10000;
// After the flood the program works off at most a full key buffer (15 keys); the
// longest of those, jumps, take about 0.6 s each.
constexpr milliseconds settle_timeout{30000 * time_scale};
// What the flood may add to the program's peak memory: the window system's event
// queues hold a few megabytes of events at most, while the key buffer itself is fixed.
constexpr long flood_memory_kib = 32 * 1024;

bool all_black(const Image& screen) {
  return screen.width > 0 &&
         std::all_of(screen.rgb.begin(), screen.rgb.end(), [](std::uint8_t v) { return v == 0; });
}

class Reliability : public ProgramTest {
 protected:
  // All the keys at once, without delays, into the window.
  void flood(const std::string& key) {
    session_->client().flood(session_->window(), key, flood_size);
  }
};

// A flood of one command key while the figure stands. The key buffer takes 15 keys and
// drops the rest, so the program works off a few commands, then answers the barriers
// typed after the flood (each typed again while the buffer drops it), still answers a
// turn, and ends on the quit key; its memory stays as it was.
struct StandingFlood {
  const char* name;
  const char* key;
  // Keys whose effect no screen of the flood shows, typed one after the other once the
  // flood is sent: a jump shows a crouch and which way the figure faces; after a flood
  // of jumps, a turn comes first.
  std::vector<std::string> barriers;
};

// Named in test listings by its name alone.
void PrintTo(const StandingFlood& c, std::ostream* os) {
  *os << c.name;
}

class FloodWhileStanding : public Reliability,
                           public ::testing::WithParamInterface<StandingFlood> {};

TEST_P(FloodWhileStanding, WorksOffABufferfulAndStillAnswers) {
  const StandingFlood& c = GetParam();
  // Every screen a standing figure shows for these commands, facing either way.
  const std::vector<Image> jump_right = replay({"j@1", "q@2"}, {.frames = true}).frames;
  const std::vector<Image> jump_left = replay({"t@1", "j@2", "q@3"}, {.frames = true}).frames;
  Screens allowed(jump_right);
  allowed.add(jump_left);
  allowed.add(turned());
  const Image& crouch_right = jump_right.at(1);
  const Image& crouch_left = jump_left.at(2);
  ASSERT_NE(crouch_right, standing());
  ASSERT_NE(crouch_left, turned());

  start();
  const pid_t pid = session().program().pid();
  const long before = proc::peak_memory_kib(pid);
  flood(c.key);
  bool facing_left = false;
  for (const std::string& key : c.barriers) {
    const Outcome outcome = session().barrier(key, settle_timeout, [&](const Image& screen) {
      if (key == "j" && (screen == crouch_right || screen == crouch_left)) {
        facing_left = screen == crouch_left;
        return Verdict::done;
      }
      if (key == "t" && screen == turned()) return Verdict::done;
      return allowed.contains(screen) ? Verdict::wait : Verdict::fail;
    });
    ASSERT_EQ(outcome, Outcome::done)
        << "barrier '" << key << "' after a flood of " << c.key << ": "
        << (outcome == Outcome::failed ? "a screen the program never shows there"
                                       : "its effect never showed")
        << "; " << session().save_failure(std::string("flood-") + c.name);
  }
  const long after = proc::peak_memory_kib(pid);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, flood_memory_kib)
      << "peak memory went from " << before << " KiB to " << after << " KiB";
  RecordProperty("peak_memory_growth_kib", std::to_string(after - before));

  // Still answering: a turn faces the other way (a barrier typed again may still jump
  // first, which keeps the facing).
  session().type({"t"});
  const Image& other = facing_left ? standing() : turned();
  EXPECT_TRUE(session().wait_for(other, frame_timeout))
      << "no turn after the flood; " << session().save_failure("turn-after", &other);
  session().type({"q"});
  expect_clean_exit(std::string("quit after a flood of ") + c.key);
}

INSTANTIATE_TEST_SUITE_P(Keys, FloodWhileStanding,
                         ::testing::Values(StandingFlood{"stop", "s", {"j"}},
                                           StandingFlood{"jump", "j", {"t", "j"}},
                                           StandingFlood{"turn", "t", {"j"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flood of walk keys: each one that waits restarts the walk from where it is, so the
// window shows only moments of a walk. A jump typed after the flood (again while the
// buffer drops it) jumps once every walk key before it is worked off; a walk key then
// walks on, and a stop leaves the figure standing at a place a walk can reach.
TEST_F(Reliability, WalkFloodWalksOnAndStops) {
  const Walk& w = walk();
  // Besides the walk: the standing figure it starts from, the screen between two walk
  // keys (the standing figure erased, nothing drawn yet) and the jumps.
  Screens also(replay({"w", "w", "s@1", "q@1000"}, {.frames = true}).frames);
  also.add(standing());
  for (std::size_t i = 0; i < w.jumps.size(); ++i) also.add(w.jumps[i]);
  const auto known = [&](const Image& screen) {
    return w.moments.contains(screen) || w.stops.contains(screen) || also.contains(screen);
  };

  start();
  const pid_t pid = session().program().pid();
  const long before = proc::peak_memory_kib(pid);
  flood("w");
  const Outcome jumped = session().barrier("j", settle_timeout, [&](const Image& screen) {
    if (w.crouches.contains(screen)) return Verdict::done;
    return known(screen) ? Verdict::wait : Verdict::fail;
  });
  ASSERT_EQ(jumped, Outcome::done)
      << (jumped == Outcome::failed ? "a screen that no walk shows; "
                                    : "no jump after the flood of walk keys; ")
      << session().save_failure("walk-flood");
  // The figure walks on after the jump only if it had taken a step since the last walk
  // key, so a walk key now sets it walking either way. A jump typed again may still
  // wait; it comes before that walk, so once a moment of the walk shows after the last
  // crouch, none is left.
  session().type({"w"});
  const Outcome walked_on = session().watch(frame_timeout, [&](const Image& screen) {
    if (w.moments.contains(screen) && !w.crouches.contains(screen)) return Verdict::done;
    return known(screen) ? Verdict::wait : Verdict::fail;
  });
  ASSERT_EQ(walked_on, Outcome::done)
      << "the figure did not walk after its jump; " << session().save_failure("walk-on");
  const long after = proc::peak_memory_kib(pid);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, flood_memory_kib)
      << "peak memory went from " << before << " KiB to " << after << " KiB";

  ASSERT_GE(stop_in_view(also), 0);
  session().type({"q"});
  expect_clean_exit("quit after a flood of w");
}

// The stages of the program's life at which the tests below step in.
enum class Stage { pause, standing, walking };

std::string stage_name(Stage s) {
  switch (s) {
    case Stage::pause:
      return "Pause";
    case Stage::standing:
      return "Standing";
    case Stage::walking:
      return "Walking";
  }
  return "";
}

void PrintTo(Stage s, std::ostream* os) {
  *os << stage_name(s);
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "Sigint";
    case SIGTERM:
      return "Sigterm";
    case SIGHUP:
      return "Sighup";
  }
  return "Signal" + std::to_string(sig);
}

class AtStage : public Reliability {
 protected:
  // Starts the program and waits until it is at the stage.
  void reach(Stage stage) {
    switch (stage) {
      case Stage::pause: {
        // The window is mapped black and stays so for the one-second pause.
        launch();
        session().window();
        bool blank = false;
        session().watch(frame_timeout, [&](const Image& screen) {
          blank = all_black(screen);
          return blank || screen == standing() ? Verdict::done : Verdict::wait;
        });
        ASSERT_TRUE(blank) << "the pause was over before it could be interrupted; "
                           << session().save_failure("pause");
        break;
      }
      case Stage::standing:
        start();
        break;
      case Stage::walking:
        start();
        session().type({"w"});
        ASSERT_TRUE(session().wait_for_change(standing(), frame_timeout))
            << "the figure did not start walking; " << session().save_failure("walk");
        break;
    }
    ASSERT_GT(session().client().count_top_windows(), 0) << "no window to let go of";
  }

  int stderr_lines() {
    const std::string err = session().stderr_text();
    return static_cast<int>(std::count(err.begin(), err.end(), '\n'));
  }
};

// SIGINT, SIGTERM and SIGHUP end the program through its ordinary way out, whatever it
// is doing (the window gone, the menu written), and then by the same signal, as a shell
// expects of a program it stopped. A burst of them does the same: the first starts the
// quit and the rest are absorbed.
struct SignalCase {
  int signal;
  Stage stage;
  int count = 1;
};

std::string case_name(const SignalCase& c) {
  return signal_name(c.signal) + (c.count > 1 ? std::to_string(c.count) : "") + stage_name(c.stage);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << case_name(c);
}

class SignalAt : public AtStage, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalAt, EndsTheProgramCleanly) {
  const SignalCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(reach(c.stage));
  for (int i = 0; i < c.count; ++i) session().program().signal(c.signal);
  expect_clean_exit(case_name(c), c.signal);
  EXPECT_EQ(stderr_lines(), 0) << session().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalAt,
    ::testing::Values(SignalCase{SIGINT, Stage::pause}, SignalCase{SIGINT, Stage::standing},
                      SignalCase{SIGINT, Stage::walking}, SignalCase{SIGTERM, Stage::pause},
                      SignalCase{SIGTERM, Stage::standing}, SignalCase{SIGTERM, Stage::walking},
                      SignalCase{SIGHUP, Stage::pause}, SignalCase{SIGHUP, Stage::walking},
                      SignalCase{SIGINT, Stage::standing, 200},
                      SignalCase{SIGINT, Stage::walking, 200},
                      SignalCase{SIGTERM, Stage::standing, 200},
                      SignalCase{SIGTERM, Stage::walking, 200}),
    [](const auto& info) { return case_name(info.param); });

// A quit signal while the X server does not answer (stopped, as a hung server would
// be): the program cannot close its window, but must still end, by itself and soon,
// by that signal, with one line on standard error. What it was saving needs no display:
// the recording and the keys are complete, and the line says where.
struct StoppedServerCase {
  int signal;
  Stage stage;
};

std::string case_name(const StoppedServerCase& c) {
  return signal_name(c.signal) + stage_name(c.stage);
}

void PrintTo(const StoppedServerCase& c, std::ostream* os) {
  *os << case_name(c);
}

// The program gives the ordinary quit under a second; this bound leaves room for a
// machine that is busy with other tests.
constexpr milliseconds stopped_server_bound{3000};

class SignalWithServerStopped : public AtStage,
                                public ::testing::WithParamInterface<StoppedServerCase> {};

TEST_P(SignalWithServerStopped, EndsTheProgramWithinABound) {
  const StoppedServerCase c = GetParam();
  const fs::path gif = dir_ / "walk.gif";
  const fs::path keys = dir_ / "walk.keys";
  args_ = {"--record", gif.string(), "--save-keys", keys.string()};
  ASSERT_NO_FATAL_FAILURE(reach(c.stage));
  const pid_t server = session().x().pid();
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The server goes on again whatever happens, so that the session can be torn down.
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{server};

  const auto sent = Clock::now();
  session().program().signal(c.signal);
  const auto ended = session().wait_exit(stopped_server_bound);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
  ASSERT_TRUE(ended) << case_name(c) << ": still running " << stopped_server_bound.count()
                     << " ms after the signal";
  RecordProperty("ended_after_ms", std::to_string(took.count()));
  EXPECT_TRUE(ended->signalled() && ended->signal() == c.signal) << ended->describe();
  EXPECT_EQ(session().stderr_text(),
            "stickwalk: the display does not answer; quitting without closing the window; the "
            "recording so far is saved as " +
                gif.string() + "; the keys so far are saved as " + keys.string() + "\n");
  std::ifstream in(gif, std::ios::binary);
  const std::string recording(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(recording.size(), 6u);
  EXPECT_EQ(recording.substr(0, 6), "GIF89a");
  EXPECT_EQ(recording.back(), ';') << "the recording has no end";
  std::ifstream saved(keys);
  const std::string text(std::istreambuf_iterator<char>(saved), {});
  EXPECT_NE(text.find("#quit"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithServerStopped,
                         ::testing::Values(StoppedServerCase{SIGINT, Stage::pause},
                                           StoppedServerCase{SIGINT, Stage::walking},
                                           StoppedServerCase{SIGTERM, Stage::pause},
                                           StoppedServerCase{SIGTERM, Stage::walking}),
                         [](const auto& info) { return case_name(info.param); });

// Another client destroys the window: the program takes it as the window closed and
// leaves through its ordinary way out, saying at most one line.
class WindowDestroyed : public AtStage, public ::testing::WithParamInterface<Stage> {};

TEST_P(WindowDestroyed, EndsTheProgramAsAClose) {
  ASSERT_NO_FATAL_FAILURE(reach(GetParam()));
  session().client().destroy(session().window());
  expect_clean_exit("window destroyed while " + stage_name(GetParam()));
  EXPECT_LE(stderr_lines(), 1) << session().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Stages, WindowDestroyed,
                         ::testing::Values(Stage::pause, Stage::standing, Stage::walking),
                         [](const auto& info) { return stage_name(info.param); });

}  // namespace
}  // namespace e2e
