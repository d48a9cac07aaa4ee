// What stickwalk captures of a session: a recording as an animated GIF, judged frame by
// frame against the replay tool's frames for the same keys, and how a recording ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gif_frames.h"
#include "harness.h"

namespace e2e {
namespace {

// A GIF frame as the RGB image a window would show.
Image to_image(const gif_frames::Frame& frame, const std::vector<std::uint8_t>& palette) {
  Image image(frame.width, frame.height);
  for (std::size_t i = 0; i < frame.indices.size(); ++i) {
    const std::size_t entry = frame.indices[i] * 3u;
    for (std::size_t c = 0; c < 3; ++c) {
      image.rgb[i * 3 + c] = entry + c < palette.size() ? palette[entry + c] : 0;
    }
  }
  return image;
}

// The images with each run of equal ones made one.
std::vector<Image> distinct(const std::vector<Image>& images) {
  std::vector<Image> out;
  for (const Image& image : images) {
    if (out.empty() || !(out.back() == image)) out.push_back(image);
  }
  return out;
}

std::vector<std::uint8_t> standard_palette() {
  return {0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA,
          0xAA, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA,
          0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF,
          0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF};
}

// Checks a recording's frames against the screens expected, in order.
void expect_frames(const gif_frames::Animation& gif, const std::vector<Image>& want) {
  EXPECT_EQ(gif.palette, standard_palette());
  EXPECT_TRUE(gif.loops);
  const std::vector<gif_frames::Frame> frames = gif_frames::distinct(gif.frames);
  ASSERT_EQ(frames.size(), want.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Image got = to_image(frames[i], gif.palette);
    EXPECT_TRUE(got == want[i]) << "frame " << i << ": " << describe_difference(got, want[i]);
  }
}

int total_cs(const gif_frames::Animation& gif) {
  int sum = 0;
  for (const auto& f : gif.frames) sum += f.delay_cs;
  return sum;
}

class Capture : public ProgramTest {
 protected:
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& screen = {}) {
    started_ = Clock::now();
    session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, args, env, screen);
    session_->window();
    mapped_ = Clock::now();
    const Image& want = replay({"q@1"}).last;
    if (!session_->wait_for(want, startup_timeout)) {
      throw std::runtime_error("the start-up screen did not appear; " +
                               session_->save_failure("startup", &want) + "\n" +
                               session_->diagnostics());
    }
  }
  void expect_screen(const Image& want, const std::string& step) {
    ASSERT_TRUE(session_->wait_for(want, frame_timeout))
        << step << ": the window never showed the expected screen; "
        << session_->save_failure(step, &want);
  }
  Exit wait_exit() {
    const auto ended = session_->wait_exit(exit_timeout);
    if (!ended) throw std::runtime_error("the program did not end");
    ended_ = Clock::now();
    return *ended;
  }
  // Files the program left in a folder.
  std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
  }

  // Waits until the program has written `count` lines to standard error.
  bool wait_for_lines(long count) {
    const auto deadline = Clock::now() + frame_timeout;
    for (;;) {
      const std::string err = session_->stderr_text();
      if (std::count(err.begin(), err.end(), '\n') >= count) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(poll_interval);
    }
  }

  Image pause_walk();

  Clock::time_point started_{};
  Clock::time_point mapped_{};
  Clock::time_point ended_{};
};

TEST_F(Capture, RecordingHoldsEveryFrameShownForItsTimeOnView) {
  const fs::path gif = dir_ / "session.gif";
  start({"--record", gif.string()});
  // Each key after the screen of the one before, so that every screen is shown.
  session_->type({"t"});
  expect_screen(replay({"t@1", "q@2"}).last, "turned");
  session_->type({"j"});
  const Replay all = replay({"t@1", "j@2", "q@3"}, {.frames = true});
  expect_screen(all.last, "jumped");
  const auto quit_typed = Clock::now();
  session_->type({"q"});
  const Exit exit = wait_exit();
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();

  const gif_frames::Animation recorded = gif_frames::read(gif.string());
  // The window is black from the moment it opens until the start-up screen.
  std::vector<Image> want{Image(screen_width, screen_height)};
  for (const Image& frame : distinct(all.frames)) want.push_back(frame);
  expect_frames(recorded, want);

  // The delays add up to the session's time, window to quit, to within the rounding of
  // each frame. This test sees both ends late, by a poll at least and by more on a busy
  // machine or under the sanitizers (whose leak check runs at exit): from the window
  // found to the quit key typed is less than the session, from the program started to
  // its exit seen is more.
  const auto cs = [](Clock::duration d) {
    return std::chrono::duration<double, std::centi>(d).count();
  };
  const double frames = static_cast<double>(recorded.frames.size());
  const double total = total_cs(recorded);
  EXPECT_GE(total, cs(quit_typed - mapped_) - frames);
  EXPECT_LE(total, cs(ended_ - started_) + frames);
  for (const std::string& name : files_in(dir_)) {
    EXPECT_EQ(name.find(".session.gif"), std::string::npos) << "left behind: " << name;
  }
}

TEST_F(Capture, RecordingEndedBySigtermIsComplete) {
  const fs::path folder = dir_ / "out";
  fs::create_directories(folder);
  const fs::path gif = folder / "walk.gif";
  start({"--record", gif.string()});
  const Image standing = replay({"q@1"}).last;
  session_->type({"w"});
  ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  session_->program().signal(SIGTERM);
  const Exit exit = wait_exit();
  ASSERT_TRUE(exit.signalled() && exit.signal() == SIGTERM)
      << exit.describe() << session_->stderr_text();

  EXPECT_EQ(files_in(folder), std::vector<std::string>{"walk.gif"});
  const gif_frames::Animation recorded = gif_frames::read(gif.string());
  const std::vector<gif_frames::Frame> frames = gif_frames::distinct(recorded.frames);
  // Black, standing, and the walk that had begun.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_TRUE(to_image(frames[0], recorded.palette) == Image(screen_width, screen_height));
  EXPECT_TRUE(to_image(frames[1], recorded.palette) == standing);
}

TEST_F(Capture, RecordingWhoseFolderIsRemovedLeavesNoFileAndTheProgramGoesOn) {
  const fs::path folder = dir_ / "out";
  fs::create_directories(folder);
  start({"--record", (folder / "walk.gif").string()});
  fs::remove_all(folder);
  const Image standing = replay({"q@1"}).last;
  session_->type({"w"});
  ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  // The walk goes on after the recording has stopped.
  const Image walking = session_->last_screen();
  ASSERT_TRUE(session_->wait_for_change(walking, frame_timeout));
  session_->type({"s"});
  session_->type({"q"});
  const Exit exit = wait_exit();
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_TRUE(exit.exited()) << exit.describe();
  // The session itself was fine; the recording that was asked for is not there.
  EXPECT_EQ(exit.code(), 1);
  const std::string err = session_->stderr_text();
  EXPECT_EQ(err.find("stickwalk: --record " + (folder / "walk.gif").string()), 0u) << err;
  EXPECT_NE(err.find("; recording stopped\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A recording pointed at a target that refuses writes: a device like /dev/full, a link
// to one, or a name on a file system that is full. The program says so in one line and
// ends with a status that is not 0 (2 when nothing could be started, 1 when the session
// ran without its recording), and what was at the name is still there as it was, with
// no partial file beside it.
TEST_F(Capture, RecordingToATargetThatFailsKeepsWhatWasThere) {
  const fs::path targets = dir_ / "targets";
  fs::create_directories(targets);
  const bool device = ::mknod((targets / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
  const std::string no_device = device ? "" : std::string("mknod: ") + std::strerror(errno);
  fs::create_symlink("full", targets / "link");
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
  const std::string no_mount = mounted ? "" : std::string("mount: ") + std::strerror(errno);
  struct Unmount {
    fs::path path;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{small, mounted};
  if (mounted) {
    std::ofstream(small / "kept.gif") << "an earlier recording";
    std::ofstream fill(small / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) fill.flush();
  }
  // The kind and size of everything in a folder.
  const auto snapshot = [](const fs::path& dir) {
    std::map<std::string, std::string> kinds;
    for (const auto& e : fs::directory_iterator(dir)) {
      const auto st = fs::symlink_status(e.path());
      kinds[e.path().filename()] =
          fs::is_symlink(st)        ? "link to " + fs::read_symlink(e.path()).string()
          : fs::is_regular_file(st) ? "file of " + std::to_string(fs::file_size(e.path()))
                                    : "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return kinds;
  };
  struct Row {
    const char* what;
    fs::path path;
    std::string missing;  // why the target could not be made; empty when it was
  };
  const std::vector<Row> rows{
      {"a device", targets / "full", no_device},
      {"a link to a device", targets / "link", no_device},
      {"a file on a full file system", small / "kept.gif", no_mount},
      {"a new name on a full file system", small / "new.gif", no_mount},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.missing.empty()) {
      std::cout << row.what << " left out: " << row.missing << "\n";
      continue;
    }
    const auto before = snapshot(row.path.parent_path());
    session_ = std::make_unique<Session>(dir_, STICKWALK_BIN,
                                         std::vector<std::string>{"--record", row.path.string()});
    // Either the program ends at once, or its window comes and a quit key ends it.
    const auto deadline = Clock::now() + window_timeout;
    while (session_->program().running() && !session_->window_shown() && Clock::now() < deadline) {
      std::this_thread::sleep_for(poll_interval);
    }
    if (session_->program().running()) session_->type({"q"});
    const Exit exit = wait_exit();
    EXPECT_TRUE(exit.exited() && exit.code() != 0) << exit.describe();
    const std::string err = session_->stderr_text();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(snapshot(row.path.parent_path()), before);
    session_.reset();
  }
}

// The replay tool's recording holds the frames it writes as PNG files, black first for
// the one-second pause, with the trace clock's delays.
TEST_F(Capture, ReplayRecordingHoldsTheReplayFrames) {
  const fs::path gif = dir_ / "replay.gif";
  const Output run = e2e::run(
      {REPLAY_BIN, "--gif", gif.string(), "--gif-last", "1500", "w", "t@3", "j@6", "s@9", "q@99"},
      {}, milliseconds(30000));
  ASSERT_TRUE(run.exit.exited() && run.exit.code() == 0) << run.err;
  const Replay frames = replay({"w", "t@3", "j@6", "s@9", "q@99"}, {.frames = true});
  std::vector<Image> want{Image(screen_width, screen_height)};
  for (const Image& frame : distinct(frames.frames)) want.push_back(frame);
  const gif_frames::Animation recorded = gif_frames::read(gif.string());
  expect_frames(recorded, want);
  // One second of black, then every pose for its 100 ms; the last frame waits for a
  // key, which costs the trace's clock nothing, and is held as long as asked.
  ASSERT_GE(recorded.frames.size(), 3u);
  EXPECT_EQ(recorded.frames.front().delay_cs, 100);
  for (std::size_t i = 1; i + 1 < recorded.frames.size(); ++i) {
    EXPECT_EQ(recorded.frames[i].delay_cs, 10) << "frame " << i;
  }
  EXPECT_EQ(recorded.frames.back().delay_cs, 150);
}

// PrintScreen saves the screen itself (640x480, the palette's colours) whatever the
// window's size, names it by the time with a suffix when the name is taken, and says
// where on standard error; the program never sees the key. The line shows the folder's
// name as a UTF-8 terminal would, but with its control bytes escaped.
TEST_F(Capture, PrintScreenSavesTheScreenAsTheReplayShowsIt) {
  const fs::path pictures = dir_ / "Bilder \xc3\xa9t\xc3\xa9\x1b[2J\n";
  const std::string shown = (dir_ / "Bilder \xc3\xa9t\xc3\xa9\\x1b[2J\\n").string();
  fs::create_directories(pictures);
  start({"--scale", "2"}, {"XDG_PICTURES_DIR=" + pictures.string(), "LC_ALL=C.UTF-8"});
  session_->type({"t"});
  const Image turned = replay({"t@1", "q@2"}).last;
  expect_screen(turned, "turned");
  // Two presses, the second once the first is saved (X takes two presses of a key
  // at the same instant as the key held down).
  session_->type({"Print"});
  ASSERT_TRUE(wait_for_lines(1)) << session_->stderr_text();
  session_->type({"Print"});
  ASSERT_TRUE(wait_for_lines(2)) << session_->stderr_text();
  // The key did not quit: the figure still turns.
  session_->type({"t"});
  expect_screen(replay({"q@1"}).last, "turned back");

  std::vector<std::string> names = files_in(pictures);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  // stickwalk-YYYYMMDD-HHMMSS.png, and the second within the same second with -2 (or,
  // should the clock have moved on meanwhile, a name of its own).
  // (std::regex is not used: gcc 12 warns inside it under the sanitizers.)
  const auto well_named = [](const std::string& n) {
    const std::string_view v(n);
    const auto digits = [&](std::size_t from, std::size_t count) {
      return std::all_of(v.begin() + from, v.begin() + from + count,
                         [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view tail = v.size() >= 25 ? v.substr(25) : "?";
    return v.size() >= 29 && v.starts_with("stickwalk-") && digits(10, 8) && v[18] == '-' &&
           digits(19, 6) && (tail == ".png" || tail == "-2.png");
  };
  for (const std::string& n : names) {
    EXPECT_TRUE(well_named(n)) << n;
    const Image saved = read_png((pictures / n).string());
    EXPECT_TRUE(saved == turned) << n << ": " << describe_difference(saved, turned);
  }
  const std::string err = session_->stderr_text();
  for (const std::string& n : names) {
    EXPECT_NE(err.find("stickwalk: saved " + shown + "/" + n + "\n"), std::string::npos) << err;
  }
}

// Starts a walk and pauses it; returns the screen held. A pose may still come out as
// the Pause key arrives; after that the screen stays as it is (a walk shows a new pose
// every 100 ms).
Image Capture::pause_walk() {
  const Image standing = replay({"q@1"}).last;
  session_->type({"w"});
  if (!session_->wait_for_change(standing, frame_timeout)) {
    throw std::runtime_error("the walk did not begin");
  }
  session_->type({"Pause"});
  const auto paused = Clock::now();
  Image held;
  auto since = Clock::now();
  const Outcome outcome = session_->watch(frame_timeout, [&](const Image& screen) {
    const auto now = Clock::now();
    if (!(screen == held)) {
      if (now - paused > milliseconds(400)) return Verdict::fail;
      held = screen;
      since = now;
    }
    return now - since >= milliseconds(1000) ? Verdict::done : Verdict::wait;
  });
  if (outcome != Outcome::done) {
    throw std::runtime_error("the walk went on during the pause; " +
                             session_->save_failure("paused"));
  }
  return held;
}

// Pause stops everything until the next key, which resumes and does nothing else:
// here a 'q', which would otherwise quit. PrintScreen during the pause is not that
// key: it saves the frame on view, and the pause goes on.
TEST_F(Capture, PauseHoldsTheWalkUntilTheNextKeyWhichIsNotACommand) {
  const fs::path pictures = dir_ / "pictures";
  start({}, {"XDG_PICTURES_DIR=" + pictures.string()});
  const Image held = pause_walk();
  session_->type({"Print"});
  ASSERT_TRUE(wait_for_lines(1)) << "nothing saved during the pause";
  const std::vector<std::string> names = files_in(pictures);
  ASSERT_EQ(names.size(), 1u);
  const Image saved = read_png((pictures / names[0]).string());
  EXPECT_TRUE(saved == held) << describe_difference(saved, held);

  // Had PrintScreen ended the pause, this 'q' would quit.
  session_->type({"q"});
  ASSERT_TRUE(session_->wait_for_change(held, frame_timeout)) << "the walk did not resume";
  EXPECT_TRUE(session_->program().running()) << "the key that ended the pause was read";
  session_->type({"s", "q"});
  const Exit exit = wait_exit();
  EXPECT_TRUE(exit.exited() && exit.code() == 0) << exit.describe();
}

// --scale 3 opens the window at three times the screen, every pixel a 3x3 block.
TEST_F(Capture, ScaleThreeOpensAtThreeTimes) {
  start({"--scale", "3"}, {}, "2048x1536x24");
  const Image& shot = session_->last_shot();
  EXPECT_EQ(shot.width, 1920);
  EXPECT_EQ(shot.height, 1440);
}

// The grey level of a pixel, 0 to 1.
double ink(const std::uint8_t* p) {
  return (p[0] + p[1] + p[2]) / (3.0 * 255);
}

// Why a window does not show `screen` filling it smoothly, or empty when it does: its
// size is the screen's aspect (to a pixel), each window pixel over a part of the screen
// of one colour shows that colour exactly, and every column of the screen keeps its
// weight (the ink up to any column of the window is the screen's ink up to the same
// place, scaled), which a scale by whole pixels cannot give.
std::string not_a_smooth_fill(const Image& shot, const Image& screen) {
  const int w = shot.width, h = std::min(shot.height, shot.width * 480 / 640);
  const double sx = w / 640.0, sy = h / 480.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x * 640 / w - 1), x1 = std::min(639, (x + 1) * 640 / w + 1);
      const int y0 = std::max(0, y * 480 / h - 1), y1 = std::min(479, (y + 1) * 480 / h + 1);
      const std::uint8_t* c = screen.at(x0, y0);
      bool uniform = true;
      for (int yy = y0; yy <= y1 && uniform; ++yy) {
        for (int xx = x0; xx <= x1 && uniform; ++xx) {
          uniform = std::equal(c, c + 3, screen.at(xx, yy));
        }
      }
      if (uniform && !std::equal(c, c + 3, shot.at(x, y))) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is not its colour";
      }
    }
  }
  std::vector<double> screen_columns(640, 0.0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x)
      screen_columns[static_cast<std::size_t>(x)] += ink(screen.at(x, y));
  }
  double window_ink = 0, worst = 0;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) window_ink += ink(shot.at(x, y));
    const double edge = (x + 1) / sx;
    double screen_ink = 0;
    for (int c = 0; c < 640; ++c) {
      screen_ink += screen_columns[static_cast<std::size_t>(c)] * std::clamp(edge - c, 0.0, 1.0);
    }
    worst = std::max(worst, std::abs(window_ink - screen_ink * sx * sy));
  }
  // Rounding to 8 bits adds up to a little; a whole-pixel scale is off by whole columns.
  if (worst > 2.0) return "the columns' ink is off by " + std::to_string(worst) + " pixels' worth";
  return {};
}

// --scale fit: on a 1000x700 screen the window opens as large as the screen's aspect
// allows there, and the picture fills it, scaled smoothly.
TEST_F(Capture, ScaleFitFillsTheWindowSmoothly) {
  const Image standing = replay({"q@1"}).last;
  session_ =
      std::make_unique<Session>(dir_, STICKWALK_BIN, std::vector<std::string>{"--scale", "fit"},
                                std::vector<std::string>{}, "1000x700x24");
  std::string why = "nothing seen";
  const Outcome outcome =
      session_->watch_shots(startup_timeout, [&](const Image& shot, const WindowGeometry& where) {
        if (where.width != 933 || where.height != 700) {
          why = "the window is " + std::to_string(where.width) + "x" + std::to_string(where.height);
          return Verdict::fail;
        }
        why = not_a_smooth_fill(shot, standing);
        return why.empty() ? Verdict::done : Verdict::wait;
      });
  EXPECT_EQ(outcome, Outcome::done) << why << "; " << session_->save_failure("fit", &standing);
}

// A session's keys, saved as it ran and played back.
class Demo : public Capture {
 protected:
  // The frames of a GIF as screens, each run of equal ones made one.
  static std::vector<Image> screens_of(const fs::path& gif) {
    const gif_frames::Animation animation = gif_frames::read(gif.string());
    std::vector<Image> screens;
    for (const auto& frame : gif_frames::distinct(animation.frames)) {
      screens.push_back(to_image(frame, animation.palette));
    }
    return screens;
  }
  // The replay tool's GIF of a keys file (or of keys on its command line).
  fs::path replay_gif(const std::vector<std::string>& keys, const std::string& name) {
    const fs::path gif = dir_ / name;
    std::vector<std::string> argv{REPLAY_BIN, "--gif", gif.string()};
    argv.insert(argv.end(), keys.begin(), keys.end());
    const Output run = e2e::run(argv, {}, milliseconds(30000));
    if (!run.exit.exited() || run.exit.code() != 0) {
      throw std::runtime_error("stickwalk-replay: " + run.exit.describe() + ": " + run.err);
    }
    return gif;
  }
  void expect_same_screens(const fs::path& got, const fs::path& want) {
    const std::vector<Image> a = screens_of(got);
    const std::vector<Image> b = screens_of(want);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i] == b[i]) << "frame " << i << ": " << describe_difference(a[i], b[i]);
    }
  }
  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Types `key` until the program ends (a key that found the buffer full was dropped).
  Exit quit_with(const std::string& key) {
    for (int tries = 0; tries < 20; ++tries) {
      session_->type({key});
      if (const auto ended = session_->wait_exit(retype_after)) return *ended;
    }
    throw std::runtime_error("the program did not end");
  }
  static bool ended_well(const Exit& exit) {
    return (exit.exited() && exit.code() == 0) || (exit.signalled() && exit.signal() == SIGTERM);
  }
};

// Keys typed at uneven moments (at key waits, during the holds of a walk, during
// jumps, where no kbhit call comes, and more at once than the buffer holds) are saved
// with the moments the program saw them, and the replay of the file draws the frames
// the window showed, one for one.
TEST_F(Demo, ASavedSessionReplaysToTheFramesRecorded) {
  const fs::path keys = dir_ / "session.keys";
  const fs::path gif = dir_ / "session.gif";
  // Poses held a shorter time than the replay's: the moments are the program's steps.
  start({"--save-keys", keys.string(), "--record", gif.string(), "--pose-ms", "40"});
  const Image standing = replay({"q@1"}).last;
  const std::vector<std::string> burst{"t", "n", "a", "t", "t", "n", "a", "t", "n", "t",
                                       "a", "t", "n", "t", "t", "a", "t", "n", "t"};
  std::vector<std::string> jump{"j"};
  jump.insert(jump.end(), burst.begin(), burst.end());
  session_->type(jump);
  ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  session_->type({"w"});
  for (const char* step : {"a walk", "a turn", "a jump and more keys than fit", "a stop"}) {
    SCOPED_TRACE(step);
    const Image before = session_->last_screen();
    ASSERT_TRUE(session_->wait_for_change(before, frame_timeout));
    if (std::string_view(step) == "a turn") session_->type({"t"});
    if (std::string_view(step) == "a jump and more keys than fit") session_->type(jump);
    if (std::string_view(step) == "a stop") session_->type({"s", "n"});
  }
  const Exit exit = quit_with("q");
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();

  const std::string text = read_text(keys);
  EXPECT_EQ(text.substr(0, text.find('\n')), "# stickwalk keys 1");
  EXPECT_NE(text.find(" q"), std::string::npos) << text;
  expect_same_screens(gif, replay_gif({"--keys", keys.string()}, "replayed.gif"));
  for (const std::string& name : files_in(dir_)) {
    EXPECT_EQ(name.find(".session.keys"), std::string::npos) << "left behind: " << name;
  }
}

// The keys and the recording are saved however the session ends: a signal, the window
// closed, the X server gone (killed), or stopped and then a signal. Neither needs the
// display: each is complete, one line says where they are, the keys end where the
// session did, and their replay draws the frames recorded, one for one.
TEST_F(Demo, KeysAreSavedWhenTheSessionIsEndedFromOutside) {
  enum class End { signal, window_closed, server_killed, server_stopped };
  struct Row {
    const char* what;
    End end;
  };
  const std::vector<Row> rows{
      {"SIGTERM", End::signal},
      {"window closed", End::window_closed},
      {"X server killed", End::server_killed},
      {"X server stopped, then SIGTERM", End::server_stopped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path folder = dir_ / ("end-" + std::to_string(static_cast<int>(row.end)));
    fs::create_directories(folder);
    const fs::path keys = folder / "walk.keys";
    const fs::path gif = folder / "walk.gif";
    start({"--save-keys", keys.string(), "--record", gif.string()});
    const Image standing = replay({"q@1"}).last;
    session_->type({"w"});
    ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
    const std::string display = session_->x().display();
    const pid_t server = session_->x().pid();
    const auto sent = Clock::now();
    switch (row.end) {
      case End::signal:
        session_->program().signal(SIGTERM);
        break;
      case End::window_closed:
        session_->client().destroy(session_->window());
        break;
      case End::server_killed:
        session_->kill_server();
        break;
      case End::server_stopped:
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        session_->program().signal(SIGTERM);
        break;
    }
    const Exit exit = wait_exit();
    if (row.end == End::server_stopped) {
      RecordProperty(
          "stopped_server_ended_after_ms",
          std::to_string(std::chrono::duration_cast<milliseconds>(ended_ - sent).count()));
      ::kill(server, SIGCONT);
    }
    const std::string saved = "; the recording so far is saved as " + gif.string() +
                              "; the keys so far are saved as " + keys.string() + "\n";
    switch (row.end) {
      case End::signal:
      case End::window_closed:
        EXPECT_TRUE(ended_well(exit)) << exit.describe() << session_->stderr_text();
        break;
      case End::server_killed:
        EXPECT_TRUE(exit.exited() && exit.code() == 1) << exit.describe();
        EXPECT_EQ(session_->stderr_text(),
                  "stickwalk: lost the connection to the display '" + display + "'" + saved);
        break;
      case End::server_stopped:
        EXPECT_TRUE(exit.signalled() && exit.signal() == SIGTERM) << exit.describe();
        EXPECT_EQ(
            session_->stderr_text(),
            "stickwalk: the display does not answer; quitting without closing the window" + saved);
        break;
    }
    std::vector<std::string> names = files_in(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"walk.gif", "walk.keys"}));
    const std::string text = read_text(keys);
    EXPECT_NE(text.find("\nw #quit@"), std::string::npos) << text;
    expect_same_screens(gif, replay_gif({"--keys", keys.string()}, "replayed.gif"));
    session_.reset();
  }
}

// The window's own keys never reach the program, and so are not saved: Pause, the key
// that ends the pause (here a q, which would otherwise quit) and PrintScreen.
TEST_F(Demo, TheWindowsOwnKeysAreNotSaved) {
  const fs::path keys = dir_ / "paused.keys";
  const fs::path gif = dir_ / "paused.gif";
  start({"--save-keys", keys.string(), "--record", gif.string()},
        {"XDG_PICTURES_DIR=" + (dir_ / "pictures").string()});
  const Image held = pause_walk();
  session_->type({"Print"});
  ASSERT_TRUE(wait_for_lines(1)) << "nothing saved during the pause";
  session_->type({"q"});
  ASSERT_TRUE(session_->wait_for_change(held, frame_timeout)) << "the walk did not resume";
  session_->type({"t"});
  const Image turned = session_->last_screen();
  ASSERT_TRUE(session_->wait_for_change(turned, frame_timeout));
  session_->type({"s"});
  const Exit exit = quit_with("q");
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();

  // The keys, without their moments.
  std::istringstream text(read_text(keys));
  std::string header;
  std::getline(text, header);
  EXPECT_EQ(header, "# stickwalk keys 1");
  std::vector<std::string> codes;
  for (std::string token; text >> token;) codes.push_back(token.substr(0, token.find('@')));
  EXPECT_EQ(codes, (std::vector<std::string>{"w", "t", "s", "q"})) << read_text(keys);
  expect_same_screens(gif, replay_gif({"--keys", keys.string()}, "replayed.gif"));
}

// `--save-keys -` sends the keys down standard output, with nothing else in it (not the
// menu), and they replay to the session's frames.
TEST_F(Demo, DashSavesTheKeysToStandardOutput) {
  const fs::path gif = dir_ / "session.gif";
  start({"--save-keys", "-", "--record", gif.string()});
  // Read while the program runs: a pipe nobody empties would hold it up.
  auto text = std::async(std::launch::async, [this] {
    return session_->read_stdout(milliseconds(60000 * STICKWALK_TIME_SCALE));
  });
  const Image standing = replay({"q@1"}).last;
  session_->type({"w"});
  ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  session_->type({"j"});
  const Image jumping = session_->last_screen();
  ASSERT_TRUE(session_->wait_for_change(jumping, frame_timeout));
  session_->type({"s"});
  const Exit exit = quit_with("q");
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();
  EXPECT_EQ(session_->stderr_text(), "");
  const std::string keys = text.get();
  EXPECT_EQ(keys.rfind("# stickwalk keys 1\nw", 0), 0u) << keys;
  const fs::path saved = dir_ / "saved.keys";
  std::ofstream(saved, std::ios::binary) << keys;
  expect_same_screens(gif, replay_gif({"--keys", saved.string()}, "replayed.gif"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "-")));
}

// A played session is the replay's, frame for frame; one without a quit leaves the
// program waiting, and the person's keys go on from there. Both are saved.
TEST_F(Demo, PlayingAFileShowsTheReplaysFramesThenWaits) {
  const fs::path played = dir_ / "played.keys";
  std::ofstream(played) << "# stickwalk keys 1\n"
                        << "w t@4 j@8\n"
                        << "a@10+1 s@14 n j@14+3 t\n";
  const std::vector<std::string> script{"w", "t@4", "j@8", "a@10+1", "s@14", "n", "j@14+3", "t"};
  const fs::path gif = dir_ / "played.gif";
  const fs::path saved = dir_ / "saved.keys";
  start({"--play", played.string(), "--record", gif.string(), "--save-keys", saved.string()});
  std::vector<std::string> then = script;
  then.push_back("q");
  expect_screen(replay(then).last, "the end of the file");
  then.back() = "j";
  then.push_back("q");
  session_->type({"j"});
  expect_screen(replay(then).last, "a key of the person's");
  session_->type({"q"});
  const Exit exit = wait_exit();
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();
  expect_same_screens(gif, replay_gif(then, "replayed.gif"));
  expect_same_screens(gif, replay_gif({"--keys", saved.string()}, "saved.gif"));
}

// A key typed while a file plays ends the playback: the rest of the file is not played,
// and what was saved is what the window showed.
TEST_F(Demo, AKeyTypedDuringPlaybackTakesOver) {
  const fs::path played = dir_ / "long.keys";
  std::ofstream(played) << "# stickwalk keys 1\nw s@400 j q\n";
  const fs::path gif = dir_ / "session.gif";
  const fs::path saved = dir_ / "saved.keys";
  start({"--play", played.string(), "--record", gif.string(), "--save-keys", saved.string()});
  const Image standing = replay({"q@1"}).last;
  ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  session_->type({"s"});
  const Exit exit = quit_with("q");
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();
  const std::string text = read_text(saved);
  EXPECT_EQ(text.find("s@400"), std::string::npos) << text;
  EXPECT_EQ(text.find(" j"), std::string::npos) << text;
  expect_same_screens(gif, replay_gif({"--keys", saved.string()}, "saved.gif"));
}

// A file that is not a good keys file stops the program before any window opens.
TEST(DemoFiles, ABadFileIsOneLineBeforeAnyWindow) {
  // A short folder: the line shows a long name shortened.
  const fs::path dir = fs::temp_directory_path() / ("keys-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "bad.keys") << "# stickwalk keys 1\nw\nj@5 s@4\n";
  std::ofstream(dir / "new.keys") << "# stickwalk keys 2\nw\n";
  std::ofstream(dir / "cut.keys") << "# stickwalk ke";
  std::ofstream(dir / "binary.keys", std::ios::binary)
      << "# stickwalk keys 1\nw \x7f\x45LF\x02\x01";
  struct Row {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Row> rows{
      {{"--play", (dir / "bad.keys").string()},
       "--play " + (dir / "bad.keys").string() + ":3: key times must not decrease: 's@4'"},
      {{"--play", (dir / "new.keys").string()},
       "--play " + (dir / "new.keys").string() + ":1: keys file version '2' is not supported"},
      {{"--play", (dir / "none.keys").string()},
       "--play " + (dir / "none.keys").string() + ": No such file or directory"},
      {{"--play", (dir / "cut.keys").string()},
       "--play " + (dir / "cut.keys").string() + ":1: not a stickwalk keys file"},
      {{"--play", (dir / "binary.keys").string()},
       "--play " + (dir / "binary.keys").string() +
           ":2: byte outside printable text in '\\x7fELF\\x02\\x01'"},
      // A file that never ends is refused after its first megabyte.
      {{"--play", "/dev/zero"}, "--play /dev/zero:1: more than 1000000 bytes"},
      {{"--save-keys", (dir / "no" / "such.keys").string()},
       "--save-keys " + (dir / "no" / "such.keys").string() + ": the folder '" +
           (dir / "no").string() + "' does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    std::vector<std::string> argv{STICKWALK_BIN};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // No display at all: a window that was tried would fail with another line.
    const Output out = e2e::run(argv, {"DISPLAY=", "WAYLAND_DISPLAY="}, milliseconds(10000));
    ASSERT_TRUE(out.exit.exited()) << out.exit.describe();
    EXPECT_EQ(out.exit.code(), 2);
    EXPECT_EQ(out.err.find("stickwalk: " + row.says), 0u) << out.err;
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace e2e
