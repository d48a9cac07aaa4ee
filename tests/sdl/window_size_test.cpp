// The real window at other sizes than the one it opens at, and where it opens: resized
// to a whole-number fit with bars, to sizes where the screen fills it, and to sizes
// smaller than the screen, opened on screens large and small, in full screen or not, it
// must show the screen placed and scaled as the placement rules say, both standing and
// while the figure walks (when only the changed parts of each frame are sent). And
// toggling full screen must leave the picture whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/blit.h"
#include "platform/screen_fit.h"
#include "smooth.h"

namespace e2e {
namespace {

using platform::screen_fit::Scaling;

// What a window of w x h shows of the screen, made by the window device's own copy
// through the palette, or its smooth scale where the screen fills the window: the test
// is of the window (its size and place, resizes, partial updates, bars), not of the
// scaling rules, which the blit and smooth tests cover.
Image shown_in(const Image& screen, int w, int h, Scaling scaling = Scaling::automatic) {
  auto frame = std::make_unique<platform::Framebuffer>();
  for (int y = 0; y < platform::Framebuffer::height; ++y) {
    for (int x = 0; x < platform::Framebuffer::width; ++x) {
      const std::uint8_t* p = screen.at(x, y);
      const auto colour = std::find_if(
          platform::palette.begin(), platform::palette.end(),
          [&](const platform::Rgb& c) { return c.r == p[0] && c.g == p[1] && c.b == p[2]; });
      if (colour == platform::palette.end()) throw std::runtime_error("a colour off the palette");
      frame->at(x, y) = static_cast<std::uint8_t>(colour - platform::palette.begin());
    }
  }
  const platform::smooth::Packing packing;  // 0xRRGGBB
  platform::blit::Colours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const platform::Rgb c = platform::palette[i];
    colours[i] = std::uint32_t{c.r} << packing.r_shift | std::uint32_t{c.g} << packing.g_shift |
                 std::uint32_t{c.b} << packing.b_shift;
  }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  const platform::blit::Target target{out.data(), w * 4, w, h};
  const bool fills = platform::screen_fit::fills(scaling, w, h);
  const platform::screen_fit::Rect place =
      fills ? platform::screen_fit::fill(w, h) : platform::screen_fit::place(w, h);
  // A fill that comes out a whole scale is copied as one.
  const int sw = platform::Framebuffer::width, sh = platform::Framebuffer::height;
  if (fills && (place.w % sw != 0 || place.h % sh != 0 || place.w / sw != place.h / sh)) {
    auto scaler = std::make_unique<platform::smooth::Scaler>();
    scaler->set_place(place);
    scaler->convert(*frame, {0, 0, w, h}, packing, target);
  } else {
    platform::blit::convert(*frame, place, {0, 0, w, h}, colours, target);
  }
  platform::blit::clear_borders(place, colours[0], target);
  Image shown(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = out[static_cast<std::size_t>(y) * w + x];
      std::uint8_t* to = shown.at(x, y);
      to[0] = static_cast<std::uint8_t>(c >> packing.r_shift);
      to[1] = static_cast<std::uint8_t>(c >> packing.g_shift);
      to[2] = static_cast<std::uint8_t>(c >> packing.b_shift);
    }
  }
  return shown;
}

bool operator==(const WindowGeometry& a, const WindowGeometry& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A window of w x h that a window manager frames, placed so that its frame is centred in
// the work area: where that puts the window itself depends on the manager's frame.
WindowGeometry centred(int w, int h) {
  return {-1, -1, w, h};
}

// Whether the window is where `want` says: there exactly, or as large and framed
// (centred()), with its frame then checked against the work area.
bool is_at(const WindowGeometry& where, const WindowGeometry& want) {
  if (want.x < 0) return where.width == want.width && where.height == want.height;
  return where == want;
}

std::string describe(const WindowGeometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at (" + std::to_string(g.x) +
         "," + std::to_string(g.y) + ")";
}

class WindowSize : public ProgramTest {
 protected:
  // Starts the program with `args` on an X screen of the size `screen` gives (empty:
  // the server's default), and waits for the standing figure as `scaling` shows it,
  // in a window at `at` when that is given.
  void start(const std::vector<std::string>& args = {}, const std::string& screen = {},
             Scaling scaling = Scaling::automatic, const WindowGeometry* at = nullptr,
             const Desktop& desktop = {}) {
    standing_ = replay({"q@1"}).last;
    session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, args, std::vector<std::string>{},
                                         screen, desktop);
    // A manager that does not say beforehand how it frames a window places it first as
    // if it had no frame, and the program fits it once the frame is known: until the
    // start-up screen, a window partly off the screen is that first placement.
    settling_ = desktop.frame_unsaid;
    const bool started = wait_for_screen(standing_, startup_timeout, scaling, at);
    settling_ = false;
    if (!started) {
      throw std::runtime_error(
          "the start-up screen did not appear (the window is " + describe(where_) + ", its frame " +
          describe(session_->client().frame(session_->window())) + ", the work area " +
          describe(session_->client().work_area()) + "); " +
          save("startup", shown_in(standing_, where_.width, where_.height, scaling)) + "\n" +
          session_->diagnostics());
    }
  }

  void resize(int w, int h) { session_->client().resize(session_->window(), w, h); }

  // Photographs the window until `judge` says done or fail, or the time passes.
  Outcome watch(milliseconds timeout, const std::function<Verdict(const Image&)>& judge) {
    return session_->watch_shots(timeout, [&](const Image& shot, const WindowGeometry& where) {
      where_ = where;
      if (where.width != shot.width || where.height != shot.height) {
        if (settling_) return Verdict::wait;
        throw std::runtime_error("the window, " + describe(where) + ", lies partly off the screen");
      }
      return judge(shot);
    });
  }

  // Waits until the window, whatever its size now (or at `at`, when given), shows
  // `screen` placed in it.
  bool wait_for_screen(const Image& screen, milliseconds timeout = frame_timeout,
                       Scaling scaling = Scaling::automatic, const WindowGeometry* at = nullptr) {
    return watch(timeout, [&](const Image& shot) {
             if (at != nullptr && !is_at(where_, *at)) return Verdict::wait;
             return shot == shown_in(screen, shot.width, shot.height, scaling) ? Verdict::done
                                                                               : Verdict::wait;
           }) == Outcome::done;
  }

  // Every screen of a walk from the start, as a window of w x h shows it. The walk runs
  // for longer in the replay than it is watched here.
  Screens walk_in(int w, int h, Scaling scaling) {
    if (walk_screens_.size() == 0)
      walk_screens_.add(replay({"w", "q@120"}, {.frames = true}).frames);
    Screens shown;
    for (std::size_t i = 0; i < walk_screens_.size(); ++i)
      shown.add(shown_in(walk_screens_[i], w, h, scaling));
    return shown;
  }

  // With the figure standing: types a walk, and checks that the window shows five
  // different screens of it and none that the walk does not show.
  void expect_walk(Scaling scaling = Scaling::automatic) {
    const Image standing_shot = session_->last_shot();
    const Screens frames = walk_in(standing_shot.width, standing_shot.height, scaling);
    session_->type({"w"});
    Screens seen;
    const Outcome outcome = watch(frame_timeout, [&](const Image& shot) {
      if (shot == standing_shot && seen.size() == 0) return Verdict::wait;  // not started yet
      if (!frames.contains(shot)) return Verdict::fail;
      seen.add(shot);
      return seen.size() >= 5 ? Verdict::done : Verdict::wait;
    });
    EXPECT_EQ(outcome, Outcome::done)
        << (outcome == Outcome::failed ? "a screen that no frame of the walk shows; "
                                       : "too few screens of the walk seen; ")
        << save("walking", frames[1]);
  }

  // The window's frame, title bar and borders included, lies inside the work area (the
  // screen less its panels), centred there.
  void expect_frame_centred_in_work_area() {
    const WindowGeometry area = session_->client().work_area();
    const WindowGeometry frame = session_->client().frame(session_->window());
    const std::string seen = "the frame " + describe(frame) + ", the window " + describe(where_) +
                             ", the work area " + describe(area);
    EXPECT_GT(frame.height, where_.height) << "no frame round the window: " << seen;
    EXPECT_GE(frame.x, area.x) << seen;
    EXPECT_GE(frame.y, area.y) << seen;
    EXPECT_LE(frame.x + frame.width, area.x + area.width) << seen;
    EXPECT_LE(frame.y + frame.height, area.y + area.height) << seen;
    const int left = frame.x - area.x, right = area.x + area.width - frame.x - frame.width;
    const int top = frame.y - area.y, bottom = area.y + area.height - frame.y - frame.height;
    EXPECT_LE(std::abs(left - right), 1) << seen;
    EXPECT_LE(std::abs(top - bottom), 1) << seen;
  }

  std::string save(const std::string& name, const Image& expected) {
    write_png(session_->last_shot(), (dir_ / (name + "-actual.png")).string());
    write_png(expected, (dir_ / (name + "-expected.png")).string());
    return "screens saved as " + (dir_ / name).string() + "-{actual,expected}.png";
  }

  Image standing_;
  // While the program places its window for a frame it learns only once mapped.
  bool settling_ = false;
  Screens walk_screens_;
  // Where the window was when last photographed.
  WindowGeometry where_;
};

struct Size {
  int w, h;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.w << "x" << s.h;
}

class Resized : public WindowSize, public ::testing::WithParamInterface<Size> {};

TEST_P(Resized, ShowsTheScreenPlacedStandingAndWalking) {
  const Size size = GetParam();
  start();
  resize(size.w, size.h);
  ASSERT_TRUE(wait_for_screen(standing_)) << save("standing", shown_in(standing_, size.w, size.h));
  ASSERT_EQ(session_->last_shot().width, size.w);
  ASSERT_EQ(session_->last_shot().height, size.h);
  expect_walk();
  session_->type({"q"});
  EXPECT_TRUE(session_->wait_exit(exit_timeout).has_value()) << session_->diagnostics();
}

// The default window sits at a whole scale while that leaves a quarter of its height or
// less black, and is filled below 640x480 (a person shrinking it would lose thin lines
// to dropped pixels otherwise).
INSTANTIATE_TEST_SUITE_P(Sizes, Resized,
                         ::testing::Values(Size{1000, 500},  // whole scale 1, bars around
                                           Size{1280, 960},  // as it opens, after a resize
                                           Size{1000, 700},  // filled: scale 1 leaves 220 rows
                                           Size{600, 450},   // shrunk, no bars
                                           Size{640, 300},   // shrunk, bars at the sides
                                           Size{320, 240}),  // half
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// Where the window opens on screens of several sizes, in full screen or not, and what
// it shows there, on a bare X server and under a window manager. With none, full screen
// must fill the screen all the same, and give the window back its place and size when
// it ends. The manager's frame must fit the work area with the window.
struct Opening {
  std::string name;
  std::string screen;  // Xvfb's "WxHxD"
  std::vector<std::string> args;
  Scaling scaling;            // how the screen is shown in the window
  WindowGeometry at;          // where the window opens
  WindowGeometry windowed{};  // after Alt+Enter, from full screen (none: not full screen)
  Desktop desktop{};
};

void PrintTo(const Opening& c, std::ostream* os) {
  *os << c.name;
}

class Opens : public WindowSize, public ::testing::WithParamInterface<Opening> {};

TEST_P(Opens, WhereTheScreenCallsForStandingAndWalking) {
  const Opening& c = GetParam();
  start(c.args, c.screen, c.scaling, &c.at, c.desktop);
  if (c.at.x < 0) expect_frame_centred_in_work_area();
  expect_walk(c.scaling);
  if (c.windowed.width > 0) {
    const Screens frames = walk_in(c.windowed.width, c.windowed.height, c.scaling);
    session_->type({"alt+Return"});
    const Outcome outcome = watch(frame_timeout, [&](const Image& shot) {
      return is_at(where_, c.windowed) && frames.contains(shot) ? Verdict::done : Verdict::wait;
    });
    EXPECT_EQ(outcome, Outcome::done) << "out of full screen the window is " << describe(where_)
                                      << "; " << save("windowed", frames[1]);
    if (c.windowed.x < 0) expect_frame_centred_in_work_area();
  }
  session_->type({"q"});
  EXPECT_TRUE(session_->wait_exit(exit_timeout).has_value()) << session_->diagnostics();
}

const Desktop managed{.manager = true};

INSTANTIATE_TEST_SUITE_P(
    OnScreens, Opens,
    ::testing::Values(
        // Not even scale 1 fits: the window is the screen, the picture halved.
        Opening{"Small", "320x240x24", {}, Scaling::automatic, {0, 0, 320, 240}},
        // Scale 1, however much black it leaves round the window: every pixel sharp.
        Opening{"Laptop", "1366x768x24", {}, Scaling::automatic, {363, 144, 640, 480}},
        // Full screen fills the height where a whole scale would leave over a quarter
        // of it black.
        Opening{"LaptopFullScreen",
                "1366x768x24",
                {"-f"},
                Scaling::automatic,
                {0, 0, 1366, 768},
                {363, 144, 640, 480}},
        Opening{"SquareFullScreen",
                "1024x768x24",
                {"--fullscreen"},
                Scaling::automatic,
                {0, 0, 1024, 768},
                {192, 144, 640, 480}},
        // A scale asked for is kept whole in full screen, however much it leaves black.
        Opening{"LaptopFullScreenScaleOne",
                "1366x768x24",
                {"-f", "--scale", "1"},
                Scaling::whole,
                {0, 0, 1366, 768},
                {363, 144, 640, 480}},
        // Scale 2 leaves 64 rows: full screen keeps it whole.
        Opening{"FullScreenWhole",
                "1280x1024x24",
                {"-f"},
                Scaling::automatic,
                {0, 0, 1280, 1024},
                {0, 32, 1280, 960}},
        // Under a window manager, the title bar and borders fit the screen too.
        Opening{
            "ManagedLaptop", "1366x768x24", {}, Scaling::automatic, centred(640, 480), {}, managed},
        Opening{
            "ManagedSquare", "1024x768x24", {}, Scaling::automatic, centred(640, 480), {}, managed},
        Opening{"ManagedFullHd",
                "1920x1080x24",
                {},
                Scaling::automatic,
                centred(1280, 960),
                {},
                managed},
        // Scale 2 and its frame would reach into a panel of 100 rows: scale 1, under it.
        Opening{"ManagedFullHdPanel",
                "1920x1080x24",
                {},
                Scaling::automatic,
                centred(640, 480),
                {},
                {.manager = true, .panel = 100}},
        // Shrunk to fit with its frame (openbox's own: 1 px at the sides, 20 above, 5 below).
        Opening{
            "ManagedSmall", "320x240x24", {}, Scaling::automatic, centred(286, 215), {}, managed},
        // A manager that does not say beforehand how it frames a window: the frame is
        // seen once the window is in it.
        Opening{"ManagedSmallFrameUnsaid",
                "320x240x24",
                {},
                Scaling::automatic,
                centred(286, 215),
                {},
                {.manager = true, .frame_unsaid = true}},
        Opening{"ManagedFullHdPanelFrameUnsaid",
                "1920x1080x24",
                {},
                Scaling::automatic,
                centred(640, 480),
                {},
                {.manager = true, .panel = 100, .frame_unsaid = true}},
        Opening{"ManagedLaptopFullScreen",
                "1366x768x24",
                {"-f"},
                Scaling::automatic,
                {0, 0, 1366, 768},
                centred(640, 480),
                managed}),
    [](const auto& info) { return info.param.name; });

// Full screen asked for, and asked for again, with the window watched between the
// presses: it fills the screen, then has its place and size back. Then however often
// and however quickly it is asked for, the window must end up one or the other, with
// the picture placed for the size it really has. (Typed all at once, a key's release
// and its next press reach the server at the same instant, and SDL takes the pair for
// the key held down: the press is a repeat, which does not switch. How many of the
// switches took is not known then.) A turn typed after the switches is the barrier:
// once the turned figure shows, every switch has been handled.
struct Switches {
  int presses;
  bool watched;  // each press waits for the window to change
};

void PrintTo(const Switches& c, std::ostream* os) {
  *os << c.presses << (c.watched ? " watched" : " at once");
}

class FullScreenSwitches : public WindowSize, public ::testing::WithParamInterface<Switches> {};

TEST_P(FullScreenSwitches, KeepThePicturePlacedForTheRealWindow) {
  const Switches c = GetParam();
  start();
  const WindowGeometry windowed = where_;
  const WindowGeometry full{0, 0, 1280, 1024};  // the server's default screen
  if (c.watched) {
    for (int i = 0; i < c.presses; ++i) {
      session_->type({"alt+Return"});
      const WindowGeometry& want = i % 2 == 0 ? full : windowed;
      ASSERT_EQ(watch(frame_timeout,
                      [&](const Image&) { return where_ == want ? Verdict::done : Verdict::wait; }),
                Outcome::done)
          << "after " << i + 1 << " switches the window is " << describe(where_) << ", not "
          << describe(want);
    }
  } else {
    session_->type(std::vector<std::string>(static_cast<std::size_t>(c.presses), "alt+Return"));
  }
  session_->type({"t"});
  const Image& turned_screen = turned();
  const Outcome outcome = watch(frame_timeout, [&](const Image& shot) {
    if (c.watched && !(where_ == (c.presses % 2 == 1 ? full : windowed))) return Verdict::fail;
    if (!(where_ == full) && !(where_ == windowed)) return Verdict::wait;
    return shot == shown_in(turned_screen, shot.width, shot.height) ? Verdict::done : Verdict::wait;
  });
  ASSERT_EQ(outcome, Outcome::done)
      << c.presses << " switches, the window " << describe(where_) << "; "
      << save("switched-" + std::to_string(c.presses),
              shown_in(turned_screen, where_.width, where_.height));
  // Still the same program, taking keys.
  session_->type({"q"});
  EXPECT_TRUE(session_->wait_exit(exit_timeout).has_value()) << session_->diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Presses, FullScreenSwitches,
                         ::testing::Values(Switches{1, true}, Switches{2, true},
                                           Switches{50, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.presses) +
                                  (info.param.watched ? "Watched" : "AtOnce");
                         });

}  // namespace
}  // namespace e2e
