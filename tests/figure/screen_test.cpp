// The poses through the real rasterizer, on the trace device's framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "backends/trace/trace.h"
#include "figure/poses.h"
#include "platform/device.h"
#include "platform/graphics.h"

namespace {

using figure::Facing;
using figure::Pose;

// The name is used only in failure messages; draw() passes the stored pose and facing on, so the
// tests vary just scale and position.
struct Named {
  const char* name;
  Pose pose;
  Facing facing;
  void draw(float s, std::int16_t x, std::int16_t y) const { figure::draw(pose, facing, s, x, y); }
};

const Named poses[] = {
    {"head right", Pose::head, Facing::right},       {"head left", Pose::head, Facing::left},
    {"stride right", Pose::stride, Facing::right},   {"stride left", Pose::stride, Facing::left},
    {"midwalk right", Pose::midwalk, Facing::right}, {"midwalk left", Pose::midwalk, Facing::left},
    {"jump right", Pose::jump, Facing::right},       {"jump left", Pose::jump, Facing::left},
};

// Counts by subtraction: every pixel whose palette index is not 0 is lit, whatever its colour, so
// drawing in black (0) unlights it.
long lit_pixels() {
  const auto& pixels = platform::screen().pixels;
  return static_cast<long>(pixels.size()) - std::count(pixels.begin(), pixels.end(), 0);
}

// The device is installed before initgraph and removed only after closegraph, so graphics calls in
// a test body run with it in place. As a member, it outlives TearDown.
class OnScreen : public testing::Test {
 protected:
  void SetUp() override {
    platform::install_device(&device_);
    int driver = platform::detect, mode = 0;
    platform::initgraph(&driver, &mode, "");
    platform::setlinestyle(0, 0, 3);
  }
  void TearDown() override {
    platform::closegraph();
    platform::install_device(nullptr);
  }

 private:
  platform::TraceDevice device_{nullptr};
};

TEST_F(OnScreen, PoseFarOffTheScreenDrawsNothing) {
  struct At {
    int x, y;
  };
  // The last two places are the ends of the 16-bit range, where adding a pose's offsets to the
  // position can pass 32767 or -32768.
  const At places[] = {{-1000, 200}, {2000, 200},    {320, -1000},
                       {320, 3000},  {32767, 32767}, {-32768, -32768}};
  platform::setcolor(platform::white);
  for (const Named& pose : poses) {
    for (const At& at : places) {
      pose.draw(50, static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y));
      // Nothing is erased between draws, so one stray pixel also fails the checks that follow it.
      EXPECT_EQ(lit_pixels(), 0) << pose.name << " at " << at.x << ", " << at.y;
    }
  }
}

TEST_F(OnScreen, PoseAcrossTheEdgeShowsItsVisiblePart) {
  for (const Named& pose : poses) {
    for (int x : {0, 640}) {
      platform::setcolor(platform::white);
      pose.draw(35, static_cast<std::int16_t>(x), 200);
      EXPECT_GT(lit_pixels(), 0) << pose.name << " at x " << x;
      // Erased so that the next count sees only its own pose.
      platform::setcolor(platform::black);
      pose.draw(35, static_cast<std::int16_t>(x), 200);
    }
  }
}

// Animation erases each pose by drawing it again in black: nothing may be left over.
TEST_F(OnScreen, DrawingInWhiteThenBlackLeavesTheScreenBlack) {
  for (const Named& pose : poses) {
    // Steps 11, 14, ... 50: fourteen scales, both ends included.
    for (int scale = 11; scale <= 50; scale += 3) {
      for (int x : {-60, 0, 320, 617, 700}) {
        for (int y : {100, 150, 200}) {
          const auto s = static_cast<float>(scale);
          const auto x16 = static_cast<std::int16_t>(x), y16 = static_cast<std::int16_t>(y);
          platform::setcolor(platform::white);
          pose.draw(s, x16, y16);
          // With x at -60 or 700 a small pose may lie wholly out of view, so only the erasure is
          // checked there.
          if (x >= 0 && x < 640) {
            ASSERT_GT(lit_pixels(), 0) << pose.name << " drew nothing";
          }
          platform::setcolor(platform::black);
          pose.draw(s, x16, y16);
          ASSERT_EQ(lit_pixels(), 0) << pose.name << " at " << scale << ", " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
