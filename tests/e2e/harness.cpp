#include "harness.h"

#include <iostream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace e2e {
namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Session::Session(const fs::path& workdir, const std::string& program,
                 const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& screen, const Desktop& desktop)
    : workdir_(workdir) {
  const std::string log = (workdir_ / "xvfb.log").string();
  x_ = screen.empty() ? std::make_unique<XServer>(log) : std::make_unique<XServer>(log, screen);
  client_ = std::make_unique<Client>(x_->display());
  start_desktop(desktop);

  Fd err(open((workdir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!err) throw std::runtime_error("cannot create " + (workdir_ / "stderr.txt").string());
  Pipe out = make_pipe();
  SpawnOptions spawn;
  spawn.argv = {program};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.env = x_->client_env();
  spawn.env.insert(spawn.env.end(), env.begin(), env.end());
  spawn.cwd = workdir_.string();
  spawn.stdout_fd = out.write.get();
  spawn.stderr_fd = err.get();
  program_ = std::make_unique<Child>(spawn);
  stdout_ = std::move(out.read);
}

void Session::start_desktop(const Desktop& desktop) {
  if (!desktop.key_held.empty()) client_->hold(desktop.key_held);
  if (!desktop.manager) return;
  const fs::path home = workdir_ / "home";
  fs::create_directories(home);
  const Fd log(
      open((workdir_ / "openbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log) throw std::runtime_error("cannot write openbox's log");
  SpawnOptions spawn;
  spawn.argv = {"openbox", "--sm-disable"};
  spawn.env = x_->client_env();
  // Its settings are the system's defaults, whatever the user running the tests has.
  spawn.env.insert(
      spawn.env.end(),
      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
       "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_DATA_HOME=" + (home / "data").string()});
  spawn.stdout_fd = log.get();
  spawn.stderr_fd = log.get();
  // The panel is there first, as at a desktop's start: the manager takes it in with the
  // windows it finds (a panel mapped while it starts up could be missed).
  if (desktop.panel > 0) client_->add_panel(desktop.panel);
  manager_ = std::make_unique<Child>(spawn);
  // Ready once it manages the screen and has said what the work area is, less the
  // panel.
  const auto deadline = Clock::now() + window_timeout;
  for (;;) {
    const WindowGeometry area = client_->managed() ? client_->work_area() : WindowGeometry{};
    if (area.height > 0 && area.y == desktop.panel) {
      if (desktop.frame_unsaid) client_->unlist_supported("_NET_REQUEST_FRAME_EXTENTS");
      return;
    }
    if (!manager_->running() || Clock::now() >= deadline) {
      throw std::runtime_error(
          "openbox did not take the screen (" +
          (manager_->running() ? std::string("running") : manager_->exit()->describe()) +
          "); its log:\n" + slurp(workdir_ / "openbox.log"));
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

// The program goes before its window manager, and both before their X server.
Session::~Session() {
  if (program_) program_->stop(milliseconds(2000));
  program_.reset();
  if (manager_) manager_->stop(milliseconds(2000));
  manager_.reset();
  client_.reset();
  x_.reset();
}

void Session::kill_server() {
  client_.reset();
  ::kill(x_->pid(), SIGKILL);
}

Window Session::window() {
  // Zero means not found yet. Once found, the id is kept for the session's life, even after the
  // window has gone; window_shown() asks the server anew instead.
  if (window_ != 0) return window_;
  const auto deadline = Clock::now() + window_timeout;
  for (;;) {
    const std::vector<Window> found = client_->find_windows(window_name);
    // The window is looked for before the exit and the deadline are tested, so a window that turns
    // up on the last round still counts.
    if (found.size() == 1) return window_ = found.front();
    if (found.size() > 1) {
      throw std::runtime_error(std::to_string(found.size()) + " windows named stickwalk");
    }
    if (!program_->running()) {
      throw std::runtime_error("the program ended before showing its window\n" + diagnostics());
    }
    if (Clock::now() >= deadline) {
      throw std::runtime_error("no window named stickwalk within " +
                               std::to_string(window_timeout.count()) + " ms\n" + diagnostics());
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

// Wraps the judge for watch_shots: each shot is shrunk to the program's screen first. A shot that
// cannot be shrunk does not end the watch. The judge gets an empty image and decides: wait_for_any
// goes on waiting, while holds fails.
Outcome Session::watch(milliseconds timeout, const std::function<Verdict(const Image&)>& judge) {
  return watch_shots(timeout, [&](const Image& shot, const WindowGeometry& where) {
    why_.clear();
    // The geometry is that of the whole window, the shot only its part on the screen. A 1280x960
    // window at (100,0) on a 1280 pixel wide screen gives a shot 1180 wide, and scaling that would
    // blame the wrong thing.
    if (where.width != shot.width || where.height != shot.height) {
      // A person would see only part of the window.
      why_ = "the window, " + std::to_string(where.width) + "x" + std::to_string(where.height) +
             " at (" + std::to_string(where.x) + "," + std::to_string(where.y) +
             "), lies partly off the screen";
      last_screen_ = Image{};
    } else {
      last_screen_ = unscale(shot, screen_width, screen_height, why_);
    }
    return judge(last_screen_);
  });
}

Outcome Session::watch_shots(
    milliseconds timeout,
    const std::function<Verdict(const Image&, const WindowGeometry&)>& judge) {
  // Finding the window may take up to window_timeout and may throw. The deadline is set
  // afterwards, so that time is not taken from the caller's timeout.
  const Window w = window();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    WindowGeometry where;
    last_shot_ = client_->screenshot(w, &where);
    switch (judge(last_shot_, where)) {
      case Verdict::done:
        return Outcome::done;
      case Verdict::fail:
        return Outcome::failed;
      case Verdict::wait:
        break;
    }
    // Tested after the judge, so at least one shot is judged even with a timeout of zero, and the
    // shot left in last_shot_ is the one that decided the outcome.
    if (Clock::now() >= deadline) return Outcome::timed_out;
    std::this_thread::sleep_for(poll_interval);
  }
}

Outcome Session::barrier(const std::string& key, milliseconds timeout,
                         const std::function<Verdict(const Image&)>& judge) {
  type({key});
  auto typed = Clock::now();
  return watch(timeout, [&](const Image& screen) {
    const Verdict v = judge(screen);
    // Only a judge that still waits leads to a retype, and each retype restarts the clock, so
    // copies of the key are at least retype_after apart and do not flood the key buffer.
    if (v == Verdict::wait && Clock::now() - typed >= retype_after) {
      type({key});
      typed = Clock::now();
    }
    return v;
  });
}

// The judge notes the index in `found`, which stays -1 when the time passes; that is why the
// outcome of watch is not looked at. If two frames are equal, the lower index wins.
int Session::wait_for_any(const std::vector<const Image*>& frames, milliseconds timeout) {
  int found = -1;
  watch(timeout, [&](const Image& screen) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (screen == *frames[i]) {
        found = static_cast<int>(i);
        return Verdict::done;
      }
    }
    return Verdict::wait;
  });
  return found;
}

// Running out of time is the success here: the judge never says done, and the first differing
// screen fails at once. A change that comes and goes between two polls is not seen.
bool Session::holds(const Image& frame, milliseconds time) {
  return watch(time, [&](const Image& screen) {
           return screen == frame ? Verdict::wait : Verdict::fail;
         }) == Outcome::timed_out;
}

// Reads up to end of file, not just what is there now, so it is meant for after the program has
// ended or closed its output. On a time-out the text read so far is dropped with the exception.
std::string Session::read_stdout(milliseconds timeout) {
  std::string text;
  if (!read_all(stdout_.get(), text, Clock::now() + timeout)) {
    throw std::runtime_error("standard output still open after " + std::to_string(timeout.count()) +
                             " ms");
  }
  return text;
}

std::string Session::stderr_text() const {
  return slurp(workdir_ / "stderr.txt");
}

std::string Session::save_failure(const std::string& name, const Image* expected) const {
  std::string where;
  if (last_shot_.width > 0) {
    const fs::path shot = workdir_ / (name + "-window.png");
    write_png(last_shot_, shot.string());
    where += "window screenshot saved to " + shot.string();
    if (!why_.empty()) where += " (" + why_ + ")";
  } else {
    where += "no screenshot taken";
  }
  if (expected != nullptr) {
    const fs::path want = workdir_ / (name + "-expected.png");
    write_png(*expected, want.string());
    where += "; expected screen saved to " + want.string();
    // The comparison uses the shrunk screen, not the raw shot saved above. It is left out when the
    // last shrink failed, since last_screen_ is then empty and why_ already tells the reason.
    if (last_screen_.width > 0) where += "; " + describe_difference(last_screen_, *expected);
  }
  return where;
}

std::string Session::diagnostics() {
  std::string text = "program: ";
  text += program_->running() ? std::string("still running") : program_->exit()->describe();
  text += "\nprogram's standard error:\n" + stderr_text();
  text += "\nXvfb log:\n" + x_->log();
  if (manager_) text += "\nopenbox's log:\n" + slurp(workdir_ / "openbox.log");
  return text;
}

namespace {
constexpr const char* weston_socket = "stickwalk-test";

// Weston's runtime folder, where its socket goes, is made under /tmp rather than in the
// test's folder: a socket's path holds 107 bytes at most, which a build folder deep
// enough passes. mkdtemp makes it mode 0700, as the runtime folder must be.
fs::path make_runtime_dir() {
  std::string name = "/tmp/stickwalk-weston-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make weston's folder");
  return name;
}
}  // namespace

Weston::Weston(const fs::path& workdir, int width, int height) : workdir_(workdir) {
  x_ = std::make_unique<XServer>((workdir / "xvfb.log").string());
  client_ = std::make_unique<Client>(x_->display());
  runtime_ = make_runtime_dir();
  const Fd log(
      open((workdir / "weston.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log) throw std::runtime_error("cannot write weston's log");
  SpawnOptions options;
  options.argv = {"weston",
                  "--backend=x11-backend.so",
                  "--shell=kiosk-shell.so",
                  "--width=" + std::to_string(width),
                  "--height=" + std::to_string(height),
                  "--use-pixman",
                  "--idle-time=0",
                  "--no-config",
                  std::string("--socket=") + weston_socket};
  options.env = x_->client_env();
  options.env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  options.stdout_fd = log.get();
  options.stderr_fd = log.get();
  weston_ = std::make_unique<Child>(options);
}

Weston::~Weston() {
  weston_->stop(exit_timeout);
  std::error_code ignored;
  fs::remove_all(runtime_, ignored);
}

bool Weston::wait_started() {
  const auto deadline = Clock::now() + window_timeout;
  while (!(fs::exists(runtime_ / weston_socket) && !client_->find_windows(output_name).empty())) {
    if (!weston_->running() || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll_interval);
  }
  return true;
}

Window Weston::output() {
  const std::vector<Window> windows = client_->find_windows(output_name);
  if (windows.empty()) throw std::runtime_error("weston's output has no window");
  return windows.front();
}

std::vector<std::string> Weston::client_env() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.string(), std::string("WAYLAND_DISPLAY=") + weston_socket,
          "PATH=/usr/bin:/bin"};
}

std::string Weston::log() const {
  std::string text = "weston: ";
  text += weston_->exit() ? weston_->exit()->describe() : std::string("running");
  return text + "; its log:\n" + slurp(workdir_ / "weston.log");
}

Replay replay(const std::vector<std::string>& keys, const fs::path& workdir,
              ReplayOptions options) {
  // Named after the script: the same script always gives the same files.
  std::string script;
  for (const auto& k : keys) script += " " + k;
  // The frames option is part of the hashed text, the state option is not: runs that differ only
  // in `state` share their files, and the later one overwrites them.
  const std::string tag =
      "replay-" +
      std::to_string(std::hash<std::string>{}(script + (options.frames ? " frames" : "")));
  const fs::path png = workdir / (tag + ".png");
  const fs::path frames = workdir / (tag + "-frames");
  std::vector<std::string> argv = {REPLAY_BIN};
  if (options.state) argv.push_back("--state");
  argv.insert(argv.end(), {"--png", png.string()});
  if (options.frames) {
    fs::create_directories(frames);
    argv.insert(argv.end(), {"--frames", frames.string()});
  }
  argv.insert(argv.end(), keys.begin(), keys.end());

  Replay r;
  r.output = run(argv, {}, milliseconds(30000));
  if (!r.output.exit.exited() || r.output.exit.code() != 0) {
    throw std::runtime_error("stickwalk-replay" + script + ": " + r.output.exit.describe() + ": " +
                             r.output.err);
  }
  r.last = read_png(png.string());
  if (options.frames) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(frames)) files.push_back(entry.path());
    // A directory is listed in no particular order. Sorting by path restores the order of drawing,
    // which walk() relies on, so the tool's file names must sort in that order.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) r.frames.push_back(read_png(f.string()));
  }
  return r;
}

State parse_state(const std::string& output) {
  State s;
  // Searches from the end, so the last state line counts if the output holds several. The npos
  // test must come before sscanf, which would otherwise start outside the string.
  const auto at = output.rfind("state(xpos=");
  if (at == std::string::npos ||
      std::sscanf(output.c_str() + at, "state(xpos=%d,dir=%c,walk=%c,size=%d,key=%d)", &s.xpos,
                  &s.dir, &s.walk, &s.size, &s.key) != 5) {
    throw std::runtime_error("no state line in replay output");
  }
  return s;
}

fs::path test_workdir() {
  // GoogleTest gives a null pointer when no test is running, so call this from a test or its
  // SetUp, not from static initialisation.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Names of parameterized tests contain slashes. "All/Walk.Stops/3" becomes "All_Walk.Stops_3",
  // one directory rather than three nested ones.
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(E2E_WORK_DIR) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The loops give 4 stops on the first walk, 7 to the left and 7 to the right: 18 different pairs.
// walk() demands exactly this set, so a change in step length or turning points must be made here
// too.
std::set<std::pair<int, char>> reachable_stops() {
  std::set<std::pair<int, char>> stops;
  for (int x = 420; x <= 720; x += 100) stops.insert({x, 'r'});
  for (int x = 540; x >= -60; x -= 100) stops.insert({x, 'l'});
  for (int x = 100; x <= 700; x += 100) stops.insert({x, 'r'});
  return stops;
}

namespace {

std::size_t hash_of(const Image& image) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size()));
}

// How many pixels of the screen below the menu line are not black.
long lit_pixels(const Image& screen) {
  long n = 0;
  for (int y = 16; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::uint8_t* p = screen.at(x, y);
      n += (p[0] | p[1] | p[2]) != 0;
    }
  }
  return n;
}

// A stop is read at the walk's next key test, up to a step after the key is taken; a
// key typed while this many more screens of the walk show the figure well inside the
// screen leaves it in view even when it is taken three steps late.
constexpr std::size_t stop_margin = 8;

}  // namespace

// Images are only ever appended, so an index stays valid for the life of the set. A reference from
// operator[] does not: a later add may move the vector's storage.
std::size_t Screens::add(const Image& screen) {
  const int at = find(screen);
  if (at >= 0) return static_cast<std::size_t>(at);
  images_.push_back(screen);
  by_hash_.emplace(hash_of(screen), images_.size() - 1);
  return images_.size() - 1;
}

int Screens::find(const Image& screen) const {
  // Different screens may share a hash, so every candidate is compared in full before it counts as
  // found.
  const auto [from, to] = by_hash_.equal_range(hash_of(screen));
  for (auto i = from; i != to; ++i) {
    if (images_[i->second] == screen) return static_cast<int>(i->second);
  }
  return -1;
}

// Rows up to `bottom` must exist in a non-empty image, as the height is not checked. An empty
// image has no columns and so counts as dark.
bool lit(const Image& screen, int top, int bottom) {
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::uint8_t* p = screen.at(x, y);
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) return true;
    }
  }
  return false;
}

const Image& ProgramTest::standing() {
  // Width 0 marks a frame not made yet, so the replay and its checks run once per test. The checks
  // do not stop the test; the frame is returned even if they fail.
  if (standing_.width == 0) {
    standing_ = replay({"q@1"}).last;
    // A blank frame would match a window that shows nothing.
    EXPECT_TRUE(lit(standing_, 0, 16)) << "no menu text in the replay's top row";
    EXPECT_TRUE(lit(standing_, 16, screen_height)) << "no figure in the replay's frame";
  }
  return standing_;
}

const Image& ProgramTest::turned() {
  if (turned_.width == 0) turned_ = replay({"t@1", "q@2"}).last;
  return turned_;
}

const ProgramTest::Walk& ProgramTest::walk() {
  if (walk_) return *walk_;
  // Built in a local and moved to walk_ at the very end, so an exception on the way leaves no
  // half-filled Walk for a later call to return.
  auto w = std::make_unique<Walk>();
  // The walk's screens in order: the standing figure first and the stop last aside.
  std::vector<Image> moments = replay({"w", "s@40", "q@1000"}, {.frames = true}).frames;
  // The first and last frames are dropped below; three is the least that leaves a moment of
  // walking.
  if (moments.size() < 3) throw std::runtime_error("replay: too short a walk");
  moments.erase(moments.begin());
  moments.pop_back();
  w->moments.add(moments);
  // The largest lit count stands for the figure in full view. A moment counts as inside with at
  // least a third of it: with a most of 900, 300 lit pixels pass and 299 do not.
  long most = 0;
  for (const Image& m : moments) most = std::max(most, lit_pixels(m));
  // A moment is safe only if it and the next eight are all inside. Of 40 moments, numbers 0 to 31
  // are tried; the last eight have too few successors to tell. Adding on the left, rather than
  // subtracting from size(), keeps the unsigned arithmetic from wrapping on a short walk.
  for (std::size_t i = 0; i + stop_margin < moments.size(); ++i) {
    bool inside = true;
    for (std::size_t k = i; k <= i + stop_margin; ++k)
      inside = inside && lit_pixels(moments[k]) * 3 >= most;
    if (inside) w->safe.add(moments[i]);
  }

  // Stopped before each key test in turn, over a whole patrol, then a jump from there:
  // ... the stop, crouch, three screens in the air, crouch, standing again.
  const std::vector<Image> start_jump = replay({"j@1", "q@2"}, {.frames = true}).frames;
  // Frame 0 is the standing figure, so the jump begins with frame 1, its crouch.
  w->jumps.add(std::vector<Image>(start_jump.begin() + 1, start_jump.end()));
  w->crouches.add(start_jump.at(1));
  std::set<std::pair<int, char>> reached;
  // Twenty stop times for 18 reachable stops: some stops come up twice, and the check after the
  // loop makes sure that none was missed.
  for (int t = 2; t <= 21; ++t) {
    const Replay r = replay({"w", "s@" + std::to_string(t), "j@1000", "q@1001"},
                            {.frames = true, .state = true});
    const State s = parse_state(r.output.out);
    if (s.walk != 'f' || !reachable_stops().count({s.xpos, s.dir}) || r.frames.size() < 8) {
      throw std::runtime_error("replay stopped at x " + std::to_string(s.xpos) + " facing " +
                               s.dir + ", which no walk reaches");
    }
    reached.insert({s.xpos, s.dir});
    const std::size_t n = r.frames.size();
    // Counted from the end, because the walk before the stop differs in length: n-7 is the stop,
    // n-6 the crouch, n-5 to n-3 the air, n-2 the crouch again and n-1 the landing. Asking for 8
    // frames above guarantees these seven and one before them.
    const Image& stop = r.frames[n - 7];
    if (stop != r.frames[n - 1]) throw std::runtime_error("replay: a jump that lands elsewhere");
    w->jumps.add(std::vector<Image>(r.frames.end() - 6, r.frames.end()));
    const Image& crouch = r.frames[n - 6];
    // A crouch that is blank or looks like a walking screen would not prove that a jump has begun,
    // so it is left out. This needs `moments` to be filled already.
    if (lit(crouch, 16, screen_height) && !w->moments.contains(crouch)) w->crouches.add(crouch);
    // A stop out of view shows what a moment of the walk shows; the others no walking
    // screen equals (strides are drawn half-way between the places where walks stop).
    if (!lit(stop, 16, screen_height)) continue;
    // stop_in_view takes any screen found in `stops` for a figure at rest, so a stop that looked
    // like a stride would end it while the figure still walks.
    if (w->moments.contains(stop)) {
      throw std::runtime_error("the stop at x " + std::to_string(s.xpos) +
                               " looks like a moment of the walk");
    }
    // Both containers grow together, so index i means the same stop in each. Without this test a
    // stop reached twice would add to stop_at but not to stops, and shift all later entries.
    if (!w->stops.contains(stop)) {
      w->stops.add(stop);
      w->stop_at.push_back({s.xpos, s.dir});
    }
  }
  if (reached != reachable_stops()) throw std::runtime_error("replay: not every stop reached");
  walk_ = std::move(w);
  return *walk_;
}

// `stopping` is true from typing 's' until 'w' is typed to walk on. Normally 's' goes out at the
// first safe moment and a later shot matches a stop. If none has matched after retype_after, a
// safe screen gets another 's', and any other gets 'w', after which the next safe moment starts a
// new attempt.
int ProgramTest::stop_in_view(const Screens& also) {
  const Walk& w = walk();
  int found = -1;
  bool stopping = false;
  auto typed = Clock::now();
  const Outcome outcome = session_->watch(3 * frame_timeout, [&](const Image& screen) {
    found = w.stops.find(screen);
    if (found >= 0) return Verdict::done;
    // A stop out of view does not fail here, because it looks like a moment of the walk; the
    // retype time is what reveals it.
    if (!w.moments.contains(screen) && !also.contains(screen)) return Verdict::fail;
    const bool late = Clock::now() - typed >= retype_after;
    if (w.safe.contains(screen) && (!stopping || late)) {
      session_->type({"s"});
      stopping = true;
      typed = Clock::now();
    } else if (stopping && late) {
      // No stop in view: it was taken too late and left the figure out of view.
      session_->type({"w"});
      stopping = false;
      typed = Clock::now();
    }
    return Verdict::wait;
  });
  // This records a failure without leaving the caller, which must check for -1 before using the
  // index.
  EXPECT_EQ(outcome, Outcome::done)
      << (outcome == Outcome::failed ? "a screen that neither the walk nor its stop shows; "
                                     : "no standing figure at a reachable stop; ")
      << session_->save_failure("stop");
  return outcome == Outcome::done ? found : -1;
}

void ProgramTest::start(const Desktop& desktop) {
  const Image& want = standing();
  launch(desktop);
  if (!session_->wait_for(want, startup_timeout)) {
    throw std::runtime_error("the start-up screen did not appear; " +
                             session_->save_failure("startup", &want) + "\n" +
                             session_->diagnostics());
  }
}

void ProgramTest::expect_clean_exit(const std::string& how, int by_signal) {
  const auto ended = session_->wait_exit(exit_timeout);
  ASSERT_TRUE(ended) << how << ": the program still runs after " << exit_timeout.count() << " ms";
  if (by_signal == 0) {
    EXPECT_TRUE(ended->exited() && ended->code() == 0) << how << ": " << ended->describe();
  } else {
    EXPECT_TRUE(ended->signalled() && ended->signal() == by_signal)
        << how << ": " << ended->describe() << ", not by signal " << by_signal;
  }
  EXPECT_FALSE(session_->window_shown()) << how << ": the window is still there";
  // The server lets go of a client's windows once it sees the connection closed.
  const auto deadline = Clock::now() + exit_timeout;
  int left = session_->client().count_top_windows();
  while (left != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(poll_interval);
    left = session_->client().count_top_windows();
  }
  EXPECT_EQ(left, 0) << how << ": windows left in the X server after the program ended";
  // The menu waits in the pipe's buffer until the program ends as a quit key ends it.
  EXPECT_EQ(session_->read_stdout(exit_timeout), menu) << how;
}

void ProgramTest::TearDown() {
  // The program and the server write their logs in dir_, so both must be gone before the directory
  // is removed.
  session_.reset();
  if (HasFailure()) {
    std::cout << "files of this test kept in " << dir_.string() << "\n";
  } else {
    fs::remove_all(dir_);
  }
}

}  // namespace e2e
