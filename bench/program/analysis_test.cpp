#include "analysis.h"

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace bench_program
