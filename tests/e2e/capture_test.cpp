// What stickwalk captures of a session: a recording as an animated GIF, judged frame by
// frame against the replay tool's frames for the same keys, and how a recording ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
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
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    session_ = std::make_unique<Session>(dir_, STICKWALK_BIN, args, env);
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
  session_->type({"q"});
  const Exit exit = wait_exit();
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();

  const gif_frames::Animation recorded = gif_frames::read(gif.string());
  // The window is black from the moment it opens until the start-up screen.
  std::vector<Image> want{Image(screen_width, screen_height)};
  for (const Image& frame : distinct(all.frames)) want.push_back(frame);
  expect_frames(recorded, want);

  // The delays add up to the session's time, window to exit, to within the rounding
  // of each frame (the watch here sees the window a poll late at most).
  const double measured_cs = std::chrono::duration<double, std::centi>(ended_ - mapped_).count();
  const double frames = static_cast<double>(recorded.frames.size());
  EXPECT_NEAR(total_cs(recorded), measured_cs, frames + poll_interval.count() / 10.0);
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
  ASSERT_TRUE(exit.exited() && exit.code() == 0) << exit.describe() << session_->stderr_text();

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
  EXPECT_EQ(err.find("stickwalk: recording stopped: " + (folder / "walk.gif").string()), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The replay tool's recording holds the frames it writes as PNG files, black first for
// the one-second pause, with the trace clock's delays.
TEST_F(Capture, ReplayRecordingHoldsTheReplayFrames) {
  const fs::path gif = dir_ / "replay.gif";
  const Output run = e2e::run({REPLAY_BIN, "--gif", gif.string(), "w", "t@3", "j@6", "s@9", "q@99"},
                              {}, milliseconds(30000));
  ASSERT_TRUE(run.exit.exited() && run.exit.code() == 0) << run.err;
  const Replay frames = replay({"w", "t@3", "j@6", "s@9", "q@99"}, {.frames = true});
  std::vector<Image> want{Image(screen_width, screen_height)};
  for (const Image& frame : distinct(frames.frames)) want.push_back(frame);
  const gif_frames::Animation recorded = gif_frames::read(gif.string());
  expect_frames(recorded, want);
  // One second of black, then every pose for its 100 ms; the last frame waits for a
  // key, which costs the trace's clock nothing.
  ASSERT_GE(recorded.frames.size(), 3u);
  EXPECT_EQ(recorded.frames.front().delay_cs, 100);
  for (std::size_t i = 1; i + 1 < recorded.frames.size(); ++i) {
    EXPECT_EQ(recorded.frames[i].delay_cs, 10) << "frame " << i;
  }
  EXPECT_EQ(recorded.frames.back().delay_cs, 0);
}

}  // namespace
}  // namespace e2e
