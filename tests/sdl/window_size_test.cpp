// The real window at other sizes than the one it opens at: resized to a whole-number
// fit with bars, and to sizes smaller than the screen, it must show the screen placed
// and scaled as the placement rule says, both standing and while the figure walks
// (when only the changed parts of each frame are sent). And toggling full screen must
// leave the picture whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "blit.h"
#include "harness.h"
#include "screen_fit.h"

namespace e2e {
namespace {

// What a window of w x h shows of the screen, made by the window device's own copy
// through the palette: the test is of the window (resizes, partial updates, bars), not
// of the scaling rule, which the blit tests cover.
Image shown_in(const Image& screen, int w, int h) {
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
  platform::blit::Colours indices{};
  for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  const platform::blit::Target target{out.data(), w * 4, w, h};
  const platform::screen_fit::Rect place = platform::screen_fit::place(w, h);
  platform::blit::convert(*frame, place, {0, 0, w, h}, indices, target);
  platform::blit::clear_borders(place, 0, target);
  Image shown(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const platform::Rgb c = platform::palette[out[static_cast<std::size_t>(y) * w + x]];
      std::uint8_t* to = shown.at(x, y);
      to[0] = c.r;
      to[1] = c.g;
      to[2] = c.b;
    }
  }
  return shown;
}

class WindowSize : public ProgramTest {
 protected:
  // Starts the program and waits for the standing figure at the size it opens at.
  void start() {
    standing_ = replay({"q@1"}).last;
    session_ = std::make_unique<Session>(dir_);
    if (!session_->wait_for(standing_, startup_timeout)) {
      throw std::runtime_error("the start-up screen did not appear; " +
                               session_->save_failure("startup", &standing_) + "\n" +
                               session_->diagnostics());
    }
  }

  void resize(int w, int h) { session_->client().resize(session_->window(), w, h); }

  // Photographs the window until `judge` says done or fail, or the time passes.
  Outcome watch(milliseconds timeout, const std::function<Verdict(const Image&)>& judge) {
    return session_->watch_shots(timeout, [&](const Image& shot, const WindowGeometry& where) {
      if (where.width != shot.width || where.height != shot.height) {
        throw std::runtime_error("the window lies partly off the screen");
      }
      return judge(shot);
    });
  }

  // Waits until the window, whatever its size now, shows `screen` placed in it.
  bool wait_for_screen(const Image& screen) {
    return watch(frame_timeout, [&](const Image& shot) {
             return shot == shown_in(screen, shot.width, shot.height) ? Verdict::done
                                                                      : Verdict::wait;
           }) == Outcome::done;
  }

  std::string save(const std::string& name, const Image& expected) {
    write_png(session_->last_shot(), (dir_ / (name + "-actual.png")).string());
    write_png(expected, (dir_ / (name + "-expected.png")).string());
    return "screens saved as " + (dir_ / name).string() + "-{actual,expected}.png";
  }

  Image standing_;
};

struct Size {
  int w, h;
};

class Resized : public WindowSize, public ::testing::WithParamInterface<Size> {};

TEST_P(Resized, ShowsTheScreenPlacedStandingAndWalking) {
  const Size size = GetParam();
  start();
  resize(size.w, size.h);
  ASSERT_TRUE(wait_for_screen(standing_)) << save("standing", shown_in(standing_, size.w, size.h));
  ASSERT_EQ(session_->last_shot().width, size.w);
  ASSERT_EQ(session_->last_shot().height, size.h);

  // Every screen the walk can show, at this size. The walk runs for longer in the
  // replay than it is watched here.
  const Replay walk = replay({"w", "q@80"}, {.frames = true});
  Screens frames;
  for (const Image& f : walk.frames) frames.add(shown_in(f, size.w, size.h));
  const Image standing_shot = session_->last_shot();

  // Five different screens of the walk, and none that the walk does not show.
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
      << save("walking", shown_in(walk.frames[1], size.w, size.h));
  session_->type({"q"});
  EXPECT_TRUE(session_->wait_exit(exit_timeout).has_value()) << session_->diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resized,
                         ::testing::Values(Size{1000, 500},  // whole scale 1, bars around
                                           Size{1280, 960},  // as it opens, after a resize
                                           Size{600, 450},   // shrunk, no bars
                                           Size{640, 300},   // shrunk, bars at the sides
                                           Size{320, 240}),  // half: every second pixel
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// Xvfb has no window manager to grant full screen, so the window keeps its size while
// SDL takes it to be as large as the display. However often full screen is asked for,
// and however quickly, the picture must be placed for the size the window really has.
// A turn typed after the switches is the barrier: once the turned figure shows, every
// switch has been handled.
class FullScreenSwitches : public WindowSize, public ::testing::WithParamInterface<int> {};

TEST_P(FullScreenSwitches, KeepThePicturePlacedForTheRealWindow) {
  start();
  const int presses = GetParam();
  session_->type(std::vector<std::string>(static_cast<std::size_t>(presses), "alt+Return"));
  session_->type({"t"});
  ASSERT_TRUE(wait_for_screen(turned()))
      << presses << " switches; " << save("switched-" + std::to_string(presses), turned());
  // Still the same program, taking keys.
  session_->type({"q"});
  EXPECT_TRUE(session_->wait_exit(exit_timeout).has_value()) << session_->diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Presses, FullScreenSwitches, ::testing::Values(1, 2, 50),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace e2e
