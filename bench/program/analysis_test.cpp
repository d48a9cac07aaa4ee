#include "analysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace bench_program {
namespace {

TEST(FrameDigest, FindsWhiteInAnyLaneAndNoOtherColour) {
  auto frame = std::make_unique<platform::Framebuffer>();
  const std::uint64_t blank = digest(*frame).hash;
  EXPECT_FALSE(digest(*frame).figure);
  // Every lane of an 8-pixel word, at the start, the middle and the end of the frame.
  const std::size_t last = frame->pixels.size() - 1;
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8},
                         std::size_t{153605}, last - 7, last}) {
    for (int colour = 0; colour < 16; ++colour) {
      frame->pixels[at] = static_cast<std::uint8_t>(colour);
      const FrameDigest d = digest(*frame);
      EXPECT_EQ(d.figure, colour == 15) << "pixel " << at << " colour " << colour;
      EXPECT_EQ(d.hash == blank, colour == 0) << "pixel " << at << " colour " << colour;
    }
    frame->pixels[at] = 0;
  }
  // Grey text beside white in the same word.
  frame->pixels[16] = 7;
  frame->pixels[17] = 15;
  EXPECT_TRUE(digest(*frame).figure);
}

TEST(FrameDigest, TellsApartTheSameDrawingInAnotherPlace) {
  auto a = std::make_unique<platform::Framebuffer>();
  auto b = std::make_unique<platform::Framebuffer>();
  for (int x = 100; x < 140; ++x) a->at(x, 200) = 15;
  for (int x = 101; x < 141; ++x) b->at(x, 200) = 15;
  EXPECT_NE(digest(*a).hash, digest(*b).hash);
  b->at(100, 200) = 15;
  b->at(140, 200) = 0;
  EXPECT_EQ(digest(*a).hash, digest(*b).hash);
}

Event present(std::int64_t start, std::int64_t end) {
  return {.kind = Kind::present, .t0 = start, .t1 = end};
}
Event at(Kind kind, std::int64_t t) {
  return {.kind = kind, .t0 = t};
}

// Standing, then a walk started by a key at 5 and stopped by a key at 150: the walk's
// frames are held by timed waits, the standing figure after it by getch.
const std::vector<Event> walk_log = {
    present(0, 2),         at(Kind::key_wait, 2), at(Kind::key, 6),      present(10, 13),
    at(Kind::waited, 110), present(110, 111),     at(Kind::waited, 210), at(Kind::key, 210),
    present(210, 214),     at(Kind::waited, 310), present(312, 315),     at(Kind::key_wait, 315),
};

TEST(TimingLog, TheFrameAfterAKeyIsTheOneGetchWaitsOn) {
  EXPECT_EQ(idle_frame_after(walk_log, -1), 0);
  EXPECT_EQ(idle_frame_after(walk_log, 5), 10);  // not a frame of the walk
  EXPECT_EQ(idle_frame_after(walk_log, 150), 10);
  EXPECT_EQ(idle_frame_after(walk_log, 312), -1);
  EXPECT_EQ(first_figure(walk_log), -1);
}

TEST(TimingLog, HoldsAreTheWalksOwnFramesOnly) {
  // Neither the standing frame before the walk nor the one after it counts.
  EXPECT_EQ(walk_holds(walk_log, 5, 150), (std::vector<std::int64_t>{98, 103}));
  EXPECT_EQ(walk_holds(walk_log, 5, 150, &Event::t0), (std::vector<std::int64_t>{100, 100}));
  // A stop key whose standing frame never came: every frame after the start counts.
  const std::vector<Event> cut(walk_log.begin(), walk_log.begin() + 9);
  EXPECT_EQ(walk_holds(cut, 5, 150), (std::vector<std::int64_t>{98, 103}));
}

TEST(Percentile, InterpolatesBetweenRanks) {
  struct Case {
    std::vector<double> values;
    double p, want;
  };
  for (const Case& c : std::vector<Case>{{{}, 50, 0},
                                         {{7}, 99, 7},
                                         {{4, 1, 3, 2}, 50, 2.5},
                                         {{4, 1, 3, 2}, 0, 1},
                                         {{4, 1, 3, 2}, 100, 4},
                                         {{0, 10}, 99, 9.9}}) {
    EXPECT_DOUBLE_EQ(percentile(c.values, c.p), c.want) << "p" << c.p;
  }
}

// A few poses' calls as strace -f -ttt logs them, two threads interleaved.
TEST(CallLog, CountsTheWindowsCallsAndTheReadsThatFoundNothing) {
  std::istringstream log(
      "900 99.500000 recvmsg(5, {msg_namelen=0}, 0) = -1 EAGAIN (Resource temporarily "
      "unavailable)\n"
      "900 100.000100 ppoll([{fd=5, events=POLLIN}], 2, {tv_sec=0}, NULL, 8) = 0 (Timeout)\n"
      "900 100.000300 writev(5, [{iov_base=\"\\x82\", iov_len=40}], 1) = 40\n"
      "900 100.000400 poll([{fd=5, events=POLLIN}], 1, -1 <unfinished ...>\n"
      "901 100.000450 --- SIGUSR1 {si_signo=SIGUSR1} ---\n"
      "900 100.000500 <... poll resumed>) = 1 ([{fd=5, revents=POLLIN}])\n"
      "900 100.000600 recvmsg(5, {msg_iov=[{iov_len=4096}]}, 0) = 32\n"
      "900 100.000700 recvmsg(5, {msg_iov=[{iov_len=4096}]}, 0 <unfinished ...>\n"
      "901 100.000710 rt_sigtimedwait([INT TERM], NULL, NULL, 8 <unfinished ...>\n"
      "900 100.000750 <... recvmsg resumed>) = -1 EAGAIN (Resource temporarily unavailable)\n"
      "900 100.000800 read(7, 0x7ffc, 8) = -1 EAGAIN (Resource temporarily unavailable)\n"
      "900 100.000900 write(9, \"x = -1 EAGAIN\", 13) = -1 EAGAIN (Resource temporarily "
      "unavailable)\n"
      "900 100.001000 recvfrom(5, \"\", 32, 0, NULL, NULL) = 0\n"
      "900 101.000000 recvmsg(5, {msg_namelen=0}, 0) = -1 EAGAIN (Resource temporarily "
      "unavailable)\n"
      "900 101.000100 +++ exited with 0 +++\n");
  const CallCounts counts = count_calls(log, 100.0, 100.5);
  // ppoll, writev, poll, 2 recvmsg, rt_sigtimedwait, read, write, recvfrom.
  EXPECT_EQ(counts.calls, 9);
  // The resumed recvmsg and the read; not the write, nor the reads outside the window.
  EXPECT_EQ(counts.empty_reads, 2);
}

}  // namespace
}  // namespace bench_program
