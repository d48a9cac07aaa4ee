// The program under test in an X server of its own, watched through screenshots, and
// the replay tool that says what each screen should look like.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "image.h"
#include "xsession/client.h"
#include "xsession/process.h"
#include "xsession/xserver.h"

namespace e2e {

using namespace xsession;

namespace fs = std::filesystem;

// The program's screen.
inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;

// Bounds on every wait. Generous: they cost nothing when the condition comes, and the
// tests share the machine with many others.
// The sanitizer build runs several times slower, so its bounds are longer.
inline constexpr int time_scale = STICKWALK_TIME_SCALE;
inline constexpr milliseconds window_timeout{15000 * time_scale};
inline constexpr milliseconds startup_timeout{15000 * time_scale};  // includes the pause
inline constexpr milliseconds frame_timeout{10000 * time_scale};
inline constexpr milliseconds exit_timeout{10000 * time_scale};
// A key typed while the program's 15-key buffer is full is dropped; one whose effect
// has not shown by this time is typed again (see Session::barrier).
inline constexpr milliseconds retype_after{2000 * time_scale};
// How often a watched window is photographed.
inline constexpr milliseconds poll_interval{20};

// The program's window title.
inline const std::string window_name = "stickwalk";

// What a judge of a screen decides.
enum class Verdict { wait, done, fail };
// How watching a window ended.
enum class Outcome { done, failed, timed_out };

// What runs on the X screen besides the program.
struct Desktop {
  bool manager = false;  // a window manager (openbox), which frames the program's window
  int panel = 0;         // the rows a panel across the top reserves (with a manager)
  // The manager does not say how it will frame a window before it is mapped.
  bool frame_unsaid = false;
  // A key held down from before the program starts (Client::hold), repeating, until the
  // test releases it.
  std::string key_held = {};
};

class Session {
 public:
  // Starts an X server and the program in it (the one built here unless another path is
  // given) with the given arguments and with `env` ("NAME=value") added to its
  // environment, its standard output a pipe read here; logs go to `workdir`. `screen`
  // is the X screen's size and depth ("WxHxD"; empty: the server's default). The
  // desktop is ready (the manager running, the work area less the panel) before the
  // program starts.
  explicit Session(const fs::path& workdir, const std::string& program = STICKWALK_BIN,
                   const std::vector<std::string>& args = {},
                   const std::vector<std::string>& env = {}, const std::string& screen = {},
                   const Desktop& desktop = {});
  ~Session();

  XServer& x() { return *x_; }
  // The test's own connection to the server.
  Client& client() { return *client_; }
  Child& program() { return *program_; }

  // The program's window, found once it is mapped (throws after window_timeout).
  Window window();
  // Types into the window (key names as Client::type takes them).
  void type(const std::vector<std::string>& keys) { client_->type(window(), keys); }
  // True while the program's window is on view.
  bool window_shown() { return !client_->find_windows(window_name).empty(); }

  // Photographs the window every poll_interval and hands each screen (the window's
  // pixels taken back to 640x480; empty when they are not a clean whole-number
  // scaling of one, see why()) to `judge`, until it says done or fail, or the time
  // passes.
  Outcome watch(milliseconds timeout, const std::function<Verdict(const Image&)>& judge);
  // The same with each screenshot as it is (the part of the window on the screen), and
  // where the whole window lies.
  Outcome watch_shots(milliseconds timeout,
                      const std::function<Verdict(const Image&, const WindowGeometry&)>& judge);
  // A barrier: types `key` and watches until `judge` says done (the key's effect shows)
  // or fail, typing the key again whenever retype_after passes without its effect. The
  // buffer is first in, first out, so once a typed key's effect shows, every key typed
  // before it has been worked off; a key that found the buffer full was dropped, and a
  // key typed again only adds another of the same command, so `judge` must take its
  // effect more than once.
  Outcome barrier(const std::string& key, milliseconds timeout,
                  const std::function<Verdict(const Image&)>& judge);
  // Waits until the screen equals one of `frames`; returns its index, or -1.
  int wait_for_any(const std::vector<const Image*>& frames, milliseconds timeout);
  bool wait_for(const Image& frame, milliseconds timeout) {
    return wait_for_any({&frame}, timeout) == 0;
  }
  // True when every screen seen for the whole time equals `frame`.
  bool holds(const Image& frame, milliseconds time);
  // Waits until the screen is no longer `frame` (a walk has begun, say).
  bool wait_for_change(const Image& frame, milliseconds timeout) {
    return watch(timeout, [&](const Image& screen) {
             return screen == frame ? Verdict::wait : Verdict::done;
           }) == Outcome::done;
  }

  const Image& last_shot() const { return last_shot_; }
  const Image& last_screen() const { return last_screen_; }
  const std::string& why() const { return why_; }

  // Ends the X server under the program, as a crash or a logout would: the test's own
  // connection is closed first (Xlib would end the test with it), then the server is
  // killed. Nothing that needs the server may be called afterwards.
  void kill_server();

  // Waits for the program to end; empty on time-out.
  std::optional<Exit> wait_exit(milliseconds timeout) { return program_->wait(timeout); }
  // The read end of the program's standard output.
  int stdout_fd() const { return stdout_.get(); }
  std::string read_stdout(milliseconds timeout);
  std::string stderr_text() const;

  // Saves the last screenshot (and the expected screen, when given) as PNG files in
  // the work dir; returns a line saying where, for a failure message.
  std::string save_failure(const std::string& name, const Image* expected = nullptr) const;
  // Everything that helps to understand a failure: exit, standard error, server log.
  std::string diagnostics();

 private:
  void start_desktop(const Desktop& desktop);

  fs::path workdir_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Child> manager_;
  std::unique_ptr<Child> program_;
  Fd stdout_;
  Window window_ = 0;
  Image last_shot_;
  Image last_screen_;
  std::string why_;
};

// Weston with its X11 back end in a private X server, its kiosk shell giving a client
// the whole output, which the output's X window shows. (Weston's headless back end has
// no seat, and without one SDL fails inside SDL_Init and foot will not start.) Its log
// goes to `workdir`/weston.log, its socket to `workdir`/runtime.
class Weston {
 public:
  Weston(const fs::path& workdir, int width, int height);
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // True once its socket is there and its output's window is on view; false when it
  // ended or window_timeout passed first (its log says why).
  bool wait_started();
  Client& client() { return *client_; }
  // The window that shows the output (throws while there is none).
  Window output();
  // A clean environment for a Wayland client of this compositor: XDG_RUNTIME_DIR,
  // WAYLAND_DISPLAY and PATH only.
  std::vector<std::string> client_env() const;
  std::string log() const;

  static inline const std::string output_name = "Weston Compositor - screen0";

 private:
  fs::path workdir_;
  fs::path runtime_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Child> weston_;
};

// A set of screens, found again by a hash of their pixels.
class Screens {
 public:
  Screens() = default;
  explicit Screens(const std::vector<Image>& screens) { add(screens); }
  // Adds a copy, unless the set holds the screen already; returns its index.
  std::size_t add(const Image& screen);
  void add(const std::vector<Image>& screens) {
    for (const Image& s : screens) add(s);
  }
  // The screen's index, or -1.
  int find(const Image& screen) const;
  bool contains(const Image& screen) const { return find(screen) >= 0; }
  const Image& operator[](std::size_t i) const { return images_[i]; }
  std::size_t size() const { return images_.size(); }

 private:
  std::vector<Image> images_;
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;
};

// A run of the replay tool.
struct Replay {
  Output output;              // the trace, and the state line when asked for
  Image last;                 // the last frame the window would have shown
  std::vector<Image> frames;  // every frame, when asked for
};
struct ReplayOptions {
  bool frames = false;
  bool state = false;
};
// Runs stickwalk-replay on the key script; throws if it fails. Its files go to
// `workdir`.
Replay replay(const std::vector<std::string>& keys, const fs::path& workdir,
              ReplayOptions options = {});

// The values of a --state line.
struct State {
  int xpos = 0;
  char dir = 0;
  char walk = 0;
  int size = 0;
  int key = 0;
};
State parse_state(const std::string& output);

// True when some pixel in rows [top, bottom) of the screen is not black.
bool lit(const Image& screen, int top, int bottom);

// A work dir for the current test under the build tree, emptied first.
fs::path test_workdir();

// The menu as the program writes it to standard output: both pieces, in one line.
inline const std::string menu =
    "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away\t(N) Move Nearer";

// Where a walk from the start can stop: the x of each mid-step, with its facing. The
// first walk goes right from 320 (mid-steps 420 to 720); the patrol then walks left
// from 640 (540 down to -60) and right from 0 (100 up to 700), over and over.
std::set<std::pair<int, char>> reachable_stops();

// A fixture with a work dir of its own for each test, and the session a test starts
// there. The session ends first at tear-down; the dir is then removed when the test
// passed, and kept (and named on standard output) when it failed.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_workdir(); }
  void TearDown() override;

  Replay replay(const std::vector<std::string>& keys, ReplayOptions options = {}) {
    return e2e::replay(keys, dir_, options);
  }

  // What the window shows while the program waits for its first key, and after one
  // turn. Replay scripts type as a person does here, after the screen has settled: a
  // key marked @T (pressed before the T-th kbhit) comes, when nothing calls kbhit, only
  // once getch waits, and the window shows what was drawn while it waits.
  const Image& standing();
  const Image& turned();

  // A walk from the start as the window shows it, over more than a whole patrol.
  struct Walk {
    Screens moments;   // every screen of the walk, the standing figure it starts from aside
    Screens safe;      // the moments when a stop leaves the figure in view, even if the
                       // key is taken a few screens late
    Screens stops;     // the standing figure at each reachable stop that shows at all
    Screens jumps;     // every screen of a jump from the start or a reachable stop
    Screens crouches;  // the first screen of each of those jumps, where it shows
    std::vector<std::pair<int, char>> stop_at;  // where each of `stops` stands
  };
  const Walk& walk();
  // With the figure walking: types 's' while it walks well inside the screen, and
  // waits until it stands at one of walk().stops. A stop that came too late and left
  // the figure out of view is walked on from and made again. Every screen on the way
  // must be a moment of the walk, a stop, or one of `also`. Returns the index of the
  // stop in walk().stops, or -1 (the test has failed then).
  int stop_in_view(const Screens& also);

  // Starts the program with `args_`, on the desktop given; the window may not be mapped
  // yet.
  void launch(const Desktop& desktop = {}) {
    session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, args_, std::vector<std::string>{},
                                         std::string{}, desktop);
  }
  // Starts the program and waits until the pause is over and the figure stands.
  // Throws (ending the test) when it does not get that far.
  void start(const Desktop& desktop = {});
  // Waits for the program to end by itself and checks that it ended well and let go of
  // the display: status 0 (or, when `by_signal` is given, killed by that signal after
  // the same ending), no window of its own left in the X server, and the menu written
  // once to standard output.
  void expect_clean_exit(const std::string& how, int by_signal = 0);

  Session& session() { return *session_; }

  fs::path dir_;
  std::vector<std::string> args_;
  std::unique_ptr<Session> session_;

 private:
  Image standing_;
  Image turned_;
  std::unique_ptr<Walk> walk_;
};

}  // namespace e2e
