// stickwalk in a real window under abuse: ten thousand key presses at once, and
// SIGINT or SIGTERM at each stage of its life. Each screen is compared pixel for pixel
// with what the replay tool says the window shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

// Last, and its macros that clash with names in GoogleTest undone.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace e2e {
namespace {

constexpr int flood_size = 10000;
// xdotool sends ten thousand presses and releases in a few seconds here.
constexpr milliseconds flood_timeout{120000};
// Long enough to see any animation move on: a pose is on view for 100 ms.
constexpr milliseconds at_rest{500};
// After the flood the program works off at most a full key buffer (15 keys); the
// longest of those, jumps, take about 0.6 s each.
constexpr milliseconds settle_timeout{30000};
// A walk that goes on this long with no key cutting it short has seen the whole flood.
constexpr milliseconds walk_on_time{2000};
// What the flood may add to the program's peak memory: the window system's event
// queues hold a few megabytes of events at most, while the key buffer itself is fixed.
constexpr long flood_memory_kib = 32 * 1024;

// The peak resident memory of a process, in KiB (VmHWM); -1 when it cannot be read.
long peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  while (status >> field) {
    if (field == "VmHWM:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// The windows that the X server still holds, counted from the root: with no window
// manager, every client's top-level windows are its children.
int windows_left(const XServer& x) {
  Display* d = XOpenDisplay(x.display().c_str());
  if (d == nullptr) throw std::runtime_error("cannot connect to X display " + x.display());
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  const int ok = XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  XCloseDisplay(d);
  if (ok == 0) throw std::runtime_error("XQueryTree failed");
  return static_cast<int>(count);
}

bool all_black(const Image& screen) {
  return screen.width > 0 &&
         std::all_of(screen.rgb.begin(), screen.rgb.end(), [](std::uint8_t v) { return v == 0; });
}

class Reliability : public ProgramTest {
 protected:
  // What the window shows while the program waits for a key, standing as it starts
  // and after one turn. Keys marked @1 come only once getch waits, so that what was
  // drawn is shown.
  const Image& standing() {
    if (standing_.width == 0) standing_ = replay({"q@1"}).last;
    return standing_;
  }
  const Image& turned() {
    if (turned_.width == 0) turned_ = replay({"t@1", "q@1"}).last;
    return turned_;
  }

  // Starts the program; the window may not be mapped yet.
  void launch() { session_ = std::make_unique<Session>(dir_); }

  // Starts the program and waits until the pause is over and the figure stands.
  void start() {
    const Image& want = standing();
    launch();
    if (!session_->wait_for(want, startup_timeout)) {
      throw std::runtime_error("the start-up screen did not appear; " +
                               session_->save_failure("startup", &want) + "\n" +
                               session_->diagnostics());
    }
  }

  // All the keys at once, in one xdotool call without delays, into the focused window.
  void flood(const std::string& key) {
    std::vector<std::string> argv = {
        "xdotool", "windowfocus", "--sync", std::to_string(session_->window()),
        "key",     "--delay",     "0"};
    argv.insert(argv.end(), flood_size, key);
    const Output out = run(argv, session_->x().client_env(), flood_timeout);
    ASSERT_TRUE(out.exit.exited() && out.exit.code() == 0)
        << "xdotool: " << out.exit.describe() << ": " << out.err;
  }

  // Watches until the screen has stayed one of `rest` for at_rest; every screen on
  // the way must be one of `allowed` (or of `rest`). Returns the screen it rests on.
  const Image* settle(const std::vector<const Image*>& rest,
                      const std::vector<const Image*>& allowed, const std::string& step) {
    const auto in = [](const std::vector<const Image*>& set, const Image& screen) {
      return std::find_if(set.begin(), set.end(), [&](const Image* f) { return *f == screen; }) !=
             set.end();
    };
    const Image* resting = nullptr;
    Clock::time_point since{};
    const Outcome outcome = session_->watch(settle_timeout, [&](const Image& screen) {
      if (resting != nullptr && screen == *resting) {
        return Clock::now() - since >= at_rest ? Verdict::done : Verdict::wait;
      }
      resting = nullptr;
      for (const Image* f : rest) {
        if (screen == *f) {
          resting = f;
          since = Clock::now();
          return Verdict::wait;
        }
      }
      return in(allowed, screen) ? Verdict::wait : Verdict::fail;
    });
    EXPECT_EQ(outcome, Outcome::done)
        << step << ": "
        << (outcome == Outcome::failed ? "a screen the program never shows there"
                                       : "the screen did not come to rest")
        << "; " << session_->save_failure(step);
    return outcome == Outcome::done ? resting : nullptr;
  }

  // Waits for the program to end by itself and checks that it ended well and let go of
  // the display: no window of its own left in the X server.
  void expect_clean_exit(const std::string& how) {
    const auto ended = session_->wait_exit(exit_timeout);
    ASSERT_TRUE(ended) << how << ": the program still runs after " << exit_timeout.count() << " ms";
    EXPECT_TRUE(ended->exited() && ended->code() == 0) << how << ": " << ended->describe();
    EXPECT_TRUE(find_windows(session_->x(), "^stickwalk$").empty())
        << how << ": the window is still there";
    // The server lets go of a client's windows once it sees the connection closed.
    const auto deadline = Clock::now() + exit_timeout;
    int left = windows_left(session_->x());
    while (left != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(poll_interval);
      left = windows_left(session_->x());
    }
    EXPECT_EQ(left, 0) << how << ": windows left in the X server after the program ended";
    // The menu waits in the pipe's buffer until the program ends as a quit key ends it.
    EXPECT_EQ(session_->read_stdout(exit_timeout), menu) << how;
  }

  Session& session() { return *session_; }

 private:
  Image standing_;
  Image turned_;
};

// A flood of one command key while the figure stands. The key buffer takes 15 keys and
// drops the rest, so the program works off a few commands, comes to rest, still
// answers a turn, and ends on the quit key; its memory stays as it was.
struct StandingFlood {
  const char* name;
  const char* key;
  // A replay of the command from standing: the window may show any of its frames.
  std::vector<std::string> script;
  // The command changes the facing, so the figure may come to rest turned.
  bool may_end_turned;
};

// Named in test listings by its name alone.
void PrintTo(const StandingFlood& c, std::ostream* os) {
  *os << c.name;
}

class FloodWhileStanding : public Reliability,
                           public ::testing::WithParamInterface<StandingFlood> {};

TEST_P(FloodWhileStanding, WorksOffABufferfulAndStillAnswers) {
  const StandingFlood& c = GetParam();
  const Replay one = replay(c.script, {.frames = true});
  std::vector<const Image*> allowed = {&standing(), &turned()};
  for (const Image& f : one.frames) allowed.push_back(&f);
  std::vector<const Image*> rest = {&standing()};
  if (c.may_end_turned) rest.push_back(&turned());

  start();
  const pid_t pid = session().program().pid();
  const long before = peak_memory_kib(pid);
  flood(c.key);
  const Image* resting = settle(rest, allowed, std::string("flood-") + c.name);
  ASSERT_NE(resting, nullptr);
  const long after = peak_memory_kib(pid);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, flood_memory_kib)
      << "peak memory went from " << before << " KiB to " << after << " KiB";
  RecordProperty("peak_memory_growth_kib", std::to_string(after - before));

  // Still answering: a turn faces the other way.
  session().type({"t"});
  const Image& other = resting == &standing() ? turned() : standing();
  EXPECT_TRUE(session().wait_for(other, frame_timeout))
      << "no turn after the flood; " << session().save_failure("turn-after", &other);
  session().type({"q"});
  expect_clean_exit(std::string("quit after a flood of ") + c.key);
}

INSTANTIATE_TEST_SUITE_P(Keys, FloodWhileStanding,
                         ::testing::Values(StandingFlood{"stop", "s", {"s@1", "q@1"}, false},
                                           StandingFlood{"jump", "j", {"j@1", "q@1"}, false},
                                           StandingFlood{"turn", "t", {"t@1", "t@1", "q@1"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flood of walk keys: each one that waits restarts the walk from where it is, so the
// window shows only moments of a walk, and once the buffer is worked off the figure
// walks on until a stop, which leaves it standing at a place a walk can reach.
TEST_F(Reliability, WalkFloodWalksOnAndStops) {
  // Every screen of a walk over a whole patrol (without the standing figure it starts
  // from and ends with), the screen between two walk keys (the standing figure erased,
  // nothing drawn yet), and the stop at each reachable place.
  std::vector<Image> walking = replay({"w", "s@40", "q@1000"}, {.frames = true}).frames;
  std::erase_if(walking, [&](const Image& f) { return f == standing(); });
  ASSERT_GT(walking.size(), 1u);
  walking.pop_back();
  const std::vector<Image> between = replay({"w", "w", "s@1", "q@1000"}, {.frames = true}).frames;
  std::vector<Image> stops;
  for (int t = 2; t <= 31; ++t) {
    const Replay r = replay({"w", "s@" + std::to_string(t), "q@1000"}, {.state = true});
    const State s = parse_state(r.output.out);
    ASSERT_TRUE(reachable_stops().count({s.xpos, s.dir})) << "replay stopped at x " << s.xpos;
    stops.push_back(r.last);
  }
  std::vector<const Image*> moving = {&standing()};
  for (const Image& f : walking) moving.push_back(&f);
  for (const Image& f : between) moving.push_back(&f);
  // A stop out of view looks like a moment of the walk, but no moment of a walk stays
  // on the screen for at_rest.
  std::vector<const Image*> stopped;
  for (const Image& f : stops) stopped.push_back(&f);
  std::vector<const Image*> anything = moving;
  anything.insert(anything.end(), stopped.begin(), stopped.end());

  start();
  const pid_t pid = session().program().pid();
  const long before = peak_memory_kib(pid);
  flood("w");
  // Walking on, uninterrupted, for a while: the flood has been worked off (a key
  // waiting would cut the walk short, and the screen between walks is blank).
  Clock::time_point walking_since{};
  bool seen_walking = false;
  const Outcome walked = session().watch(settle_timeout, [&](const Image& screen) {
    const bool walk_frame = std::find(walking.begin(), walking.end(), screen) != walking.end();
    if (!walk_frame) {
      seen_walking = false;
      const bool known = std::find_if(anything.begin(), anything.end(), [&](const Image* f) {
                           return *f == screen;
                         }) != anything.end();
      return known ? Verdict::wait : Verdict::fail;
    }
    if (!seen_walking) {
      seen_walking = true;
      walking_since = Clock::now();
    }
    return Clock::now() - walking_since >= walk_on_time ? Verdict::done : Verdict::wait;
  });
  ASSERT_EQ(walked, Outcome::done)
      << (walked == Outcome::failed ? "a screen that no walk shows; "
                                    : "the figure did not walk on after the flood; ")
      << session().save_failure("walk-flood");
  const long after = peak_memory_kib(pid);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, flood_memory_kib)
      << "peak memory went from " << before << " KiB to " << after << " KiB";

  session().type({"s"});
  const Image* resting = settle(stopped, moving, "stop-after-flood");
  ASSERT_NE(resting, nullptr);
  session().type({"q"});
  expect_clean_exit("quit after a flood of w");
}

// SIGINT and SIGTERM end the program through its ordinary way out, whatever it is
// doing: status 0, the window gone, the menu written.
enum class Stage { pause, standing, walking };

struct SignalCase {
  int signal;
  Stage stage;
};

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

std::string case_name(const SignalCase& c) {
  return std::string(c.signal == SIGINT ? "Sigint" : "Sigterm") + stage_name(c.stage);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << case_name(c);
}

class SignalAt : public Reliability, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalAt, EndsTheProgramCleanly) {
  const SignalCase c = GetParam();
  switch (c.stage) {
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
  ASSERT_GT(windows_left(session().x()), 0) << "no window to let go of";
  session().program().signal(c.signal);
  expect_clean_exit(strsignal(c.signal));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalAt,
    ::testing::Values(SignalCase{SIGINT, Stage::pause}, SignalCase{SIGINT, Stage::standing},
                      SignalCase{SIGINT, Stage::walking}, SignalCase{SIGTERM, Stage::pause},
                      SignalCase{SIGTERM, Stage::standing}, SignalCase{SIGTERM, Stage::walking}),
    [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace e2e
