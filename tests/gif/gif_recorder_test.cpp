// The delays a recording gives its frames, from the times the frames were presented.
#include "session/gif_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_device.h"
#include "gif_frames.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Records a session on a device whose clock is set to each time given: the display
// opens at 0, a picture different from the one before is presented at each of
// `presents`, and the display closes at `close`. Returns every frame's delay in the
// file, in order.
std::vector<int> delays_of(const std::vector<long long>& presents, long long close) {
  const fs::path gif =
      fs::path(::testing::TempDir()) / ("delays-" + std::to_string(::getpid()) + ".gif");
  testing::FakeDevice device;
  GifRecorder recorder(device, GifRecorder::Clock::device);
  std::string error;
  EXPECT_TRUE(recorder.start(gif, error)) << error;
  EXPECT_TRUE(recorder.open(error)) << error;
  Framebuffer frame{};
  std::uint8_t colour = 1;
  for (const long long at : presents) {
    device.clock = milliseconds(at);
    frame.pixels.fill(colour);
    colour = colour == 15 ? 1 : colour + 1;
    recorder.present(frame, {0, 0, Framebuffer::width, Framebuffer::height});
  }
  device.clock = milliseconds(close);
  recorder.close();
  EXPECT_TRUE(recorder.finish(error)) << error;
  std::vector<int> delays;
  for (const auto& f : gif_frames::read(gif).frames) delays.push_back(f.delay_cs);
  fs::remove(gif);
  return delays;
}

TEST(GifRecorderDelays, NoFrameIsShorterThanTwoCentisecondsAndTheFileKeepsTime) {
  struct Row {
    const char* what;
    std::vector<long long> presents;  // ms
    long long close;                  // ms
    std::vector<int> delays;          // cs, the black screen's first
  };
  const std::vector<Row> rows{
      {"poses on time", {1000, 1020, 1040}, 1060, {100, 2, 2, 2}},
      // Pictures closer than the shortest delay: each gets it, and the file runs
      // that much longer than the session.
      {"pictures closer than two centiseconds", {1000, 1014, 1026, 1040}, 1060, {100, 2, 2, 2, 2}},
      // A pose shown late and the next on time: the short one is lengthened, and the
      // one after it gives the time back.
      {"a late pose", {1000, 1029, 1041, 1080}, 1100, {100, 3, 2, 3, 2}},
      {"two pictures within one centisecond", {1000, 1002, 1040}, 1060, {100, 2, 2, 2}},
      // One frame on view longer than a GIF delay holds is carried on in pieces, none
      // of them shorter than the rest.
      {"a hold one centisecond past the longest delay", {1000}, 1000 + 655360, {100, 65534, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(delays_of(row.presents, row.close), row.delays);
  }
}

// A recording kept in memory (the page's) is the file's, byte for byte: the same
// session recorded both ways, through a first frame, a frame that is taken away again,
// a repeated picture and a long hold.
TEST(GifRecorderMemory, HoldsTheBytesTheFileWouldHold) {
  const fs::path gif =
      fs::path(::testing::TempDir()) / ("memory-" + std::to_string(::getpid()) + ".gif");
  std::vector<std::uint8_t> kept;
  for (const bool in_memory : {false, true}) {
    testing::FakeDevice device;
    GifRecorder recorder(device, GifRecorder::Clock::device);
    std::string error;
    ASSERT_TRUE(in_memory ? recorder.start_in_memory(kept, error) : recorder.start(gif, error))
        << error;
    ASSERT_TRUE(recorder.open(error)) << error;
    Framebuffer frame{};
    const Rect all{0, 0, Framebuffer::width, Framebuffer::height};
    const std::vector<std::pair<long long, int>> poses{
        {1000, 10}, {1100, 200}, {1200, 10}, {1300, 10}, {800000, 300}};
    for (const auto& [at, x] : poses) {
      device.clock = milliseconds(at);
      frame.clear();
      for (int y = 100; y < 140; ++y) frame.at(x, y) = 15;
      recorder.present(frame, all);
    }
    device.clock = milliseconds(800100);
    recorder.close();
    ASSERT_TRUE(recorder.finish(error)) << error;
  }
  std::ifstream in(gif, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  fs::remove(gif);
  EXPECT_GT(file.size(), 100u);
  EXPECT_EQ(kept, file);
}

}  // namespace
}  // namespace platform
