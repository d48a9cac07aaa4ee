// The window through SDL's renderer, the way a display without 32-bit window pixels
// shows it: an X server whose screen has two bytes a pixel, and a Wayland compositor
// (weston, itself a window in an X server). Each compared with the replay's frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// Every palette colour is made of these channel values.
constexpr std::array<int, 4> palette_levels{0x00, 0x55, 0xAA, 0xFF};

// The screen with each channel taken to the nearest palette level: a display with
// fewer bits a channel shows the palette only nearly (0xAA as 0xAD in five bits).
Image snapped(const Image& screen) {
  Image out = screen;
  for (std::uint8_t& c : out.rgb) {
    int best = palette_levels[0];
    for (int level : palette_levels) {
      if (std::abs(level - c) < std::abs(best - c)) best = level;
    }
    c = static_cast<std::uint8_t>(best);
  }
  return out;
}

class RendererPath : public ProgramTest {
 protected:
  // Watches until the window, snapped to the palette, shows `want`.
  bool shows(const Image& want, milliseconds timeout) {
    return session().watch(timeout, [&](const Image& screen) {
      return snapped(screen) == want ? Verdict::done : Verdict::wait;
    }) == Outcome::done;
  }
};

// At 16 bits a pixel the window has no surface of 32-bit pixels, so every frame goes
// through the renderer's texture, of which each present updates only the changed part:
// a stale piece of an earlier pose would show here.
TEST_F(RendererPath, SixteenBitDisplayShowsTheReplaysFrames) {
  const Walk& w = walk();
  session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, std::vector<std::string>{},
                                       std::vector<std::string>{}, "1280x1024x16");
  ASSERT_TRUE(shows(standing(), startup_timeout))
      << "no standing figure; " << session().save_failure("startup", &standing()) << "\n"
      << session().diagnostics();
  ASSERT_NE(session().last_screen(), standing())
      << "the window shows the palette exactly: the display is not one of 16 bits";

  session().type({"t"});
  EXPECT_TRUE(shows(turned(), frame_timeout)) << session().save_failure("turn", &turned());
  session().type({"t"});
  EXPECT_TRUE(shows(standing(), frame_timeout)) << session().save_failure("turn-back");

  // A stretch of the walk, every screen one of the replay's.
  session().type({"w"});
  Screens seen;
  const Outcome walked = session().watch(frame_timeout, [&](const Image& screen) {
    const Image s = snapped(screen);
    if (s == standing()) return Verdict::wait;
    if (!w.moments.contains(s)) return Verdict::fail;
    seen.add(s);
    return seen.size() >= 8 ? Verdict::done : Verdict::wait;
  });
  EXPECT_EQ(walked, Outcome::done)
      << seen.size() << " screens of the walk seen; " << session().save_failure("walk");
  session().type({"q"});
  expect_clean_exit("q while walking");
}

// Why the shot, snapped to the palette, does not show `screen` filling `place` (a
// rectangle of the screen's aspect) with black around it, or empty when it does. The
// renderer blends where it scales by no whole number, so only the pixels over a part
// of the screen of one colour are held to that colour.
std::string not_filled(const Image& shot, const Image& screen, int left, int top, int w, int h) {
  const Image s = snapped(shot);
  constexpr std::uint8_t black[3] = {0, 0, 0};
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* got = s.at(x, y);
      const bool inside = x >= left && x < left + w && y >= top && y < top + h;
      if (!inside) {
        if (!std::equal(got, got + 3, black)) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is not black";
        }
        continue;
      }
      // The screen pixel under this pixel's centre, and its neighbours.
      const int sx = ((x - left) * 2 + 1) * screen_width / (2 * w);
      const int sy = ((y - top) * 2 + 1) * screen_height / (2 * h);
      const std::uint8_t* want = screen.at(sx, sy);
      bool uniform = true;
      for (int yy = std::max(0, sy - 1); yy <= std::min(screen_height - 1, sy + 1); ++yy) {
        for (int xx = std::max(0, sx - 1); xx <= std::min(screen_width - 1, sx + 1); ++xx) {
          uniform = uniform && std::equal(want, want + 3, screen.at(xx, yy));
        }
      }
      if (uniform && !std::equal(got, got + 3, want)) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is not its colour";
      }
    }
  }
  return {};
}

// Full screen on a 1366x768 display of 16 bits a pixel: with no window manager the
// window is made as large as the screen, and the renderer fills its height with the
// screen, aspect kept (a whole scale would leave 38 % of it black).
TEST_F(RendererPath, FullScreenIsFilledOnALaptopsScreen) {
  session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, std::vector<std::string>{"-f"},
                                       std::vector<std::string>{}, "1366x768x16");
  std::string why = "nothing seen";
  const Outcome outcome =
      session().watch_shots(startup_timeout, [&](const Image& shot, const WindowGeometry& where) {
        if (where.x != 0 || where.y != 0 || where.width != 1366 || where.height != 768) {
          why = "the window is " + std::to_string(where.width) + "x" +
                std::to_string(where.height) + " at (" + std::to_string(where.x) + "," +
                std::to_string(where.y) + ")";
          return Verdict::wait;
        }
        why = not_filled(shot, standing(), 171, 0, 1024, 768);
        return why.empty() ? Verdict::done : Verdict::wait;
      });
  EXPECT_EQ(outcome, Outcome::done) << why << "; " << session().save_failure("fill") << "\n"
                                    << session().diagnostics();
  session().type({"q"});
  expect_clean_exit("q in full screen");
}

// Looks up a program in PATH.
bool installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string file = dirs.substr(start, end - start) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The program as a Wayland client of weston (see Weston). The kiosk shell gives the
// program the whole 1280x960 output, so the output window shows the screen at twice its
// size.
class Wayland : public ProgramTest {
 protected:
  void TearDown() override {
    if (program_) program_->stop(exit_timeout);
    weston_.reset();
    ProgramTest::TearDown();
  }

  // Whether the compositor's output shows `want` at twice its size. Weston draws its
  // own pointer over the output, so the pixels that differ may fill one box of a
  // pointer's size, wherever it is.
  bool output_shows(const Image& want) {
    try {
      shot_ = weston_->client().screenshot(weston_->output());
    } catch (const std::exception&) {
      return false;
    }
    if (shot_.width != 2 * want.width || shot_.height != 2 * want.height) return false;
    int left = shot_.width, top = shot_.height, right = -1, bottom = -1;
    for (int y = 0; y < shot_.height; ++y) {
      for (int x = 0; x < shot_.width; ++x) {
        const std::uint8_t* got = shot_.at(x, y);
        const std::uint8_t* expected = want.at(x / 2, y / 2);
        if (std::equal(got, got + 3, expected)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    constexpr int pointer_size = 48;
    return right < left || (right - left < pointer_size && bottom - top < pointer_size);
  }
  bool shows(const Image& want, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && program_->running()) {
      if (output_shows(want)) return true;
      std::this_thread::sleep_for(poll_interval);
    }
    return false;
  }
  std::string saved(const std::string& name, const Image& want) {
    const fs::path got = dir_ / (name + "-output.png"), expected = dir_ / (name + "-expected.png");
    if (shot_.width > 0) write_png(shot_, got.string());
    write_png(want, expected.string());
    return "the output saved to " + got.string() + ", the expected screen to " + expected.string() +
           "; weston's log in " + (dir_ / "weston.log").string() +
           ", the program's standard error in " + (dir_ / "stderr.txt").string();
  }

  std::unique_ptr<Weston> weston_;
  std::unique_ptr<Child> program_;
  Image shot_;
};

TEST_F(Wayland, StartsShowsFramesAndQuitsCleanly) {
  if (!installed("weston")) GTEST_SKIP() << "weston is not installed";
  const Image& stand = standing();
  const Image& left = turned();

  weston_ = std::make_unique<Weston>(dir_, 1280, 960);
  if (!weston_->wait_started()) GTEST_SKIP() << "weston did not start; " << weston_->log();

  // The compositor takes the X keyboard focus before the program starts, so that its
  // seat already has the keyboard when the program's surface is mapped: focus given
  // only with the first key can reach weston before it hands the keyboard to the surface.
  weston_->client().focus(weston_->output());

  Fd out(open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  Fd err(open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(out && err);
  SpawnOptions program;
  program.argv = {STICKWALK_BIN};
  // No DISPLAY: the window can only be a Wayland one.
  program.env = weston_->client_env();
  program.env.push_back("SDL_VIDEODRIVER=wayland");
  program.cwd = dir_.string();
  program.stdout_fd = out.get();
  program.stderr_fd = err.get();
  program_ = std::make_unique<Child>(program);

  ASSERT_TRUE(shows(stand, startup_timeout)) << "no standing figure; " << saved("startup", stand);
  // Keys typed into the output window reach the program through the compositor.
  weston_->client().type(weston_->output(), {"t"});
  EXPECT_TRUE(shows(left, frame_timeout)) << "no turn; " << saved("turn", left);
  weston_->client().type(weston_->output(), {"q"});
  const auto ended = program_->wait(exit_timeout);
  ASSERT_TRUE(ended) << "still running after 'q'";
  EXPECT_TRUE(ended->exited() && ended->code() == 0) << ended->describe();
  std::string menu_out;
  Fd read_back(open((dir_ / "stdout.txt").c_str(), O_RDONLY | O_CLOEXEC));
  read_all(read_back.get(), menu_out, Clock::now() + exit_timeout);
  EXPECT_EQ(menu_out, menu);
}

}  // namespace
}  // namespace e2e
