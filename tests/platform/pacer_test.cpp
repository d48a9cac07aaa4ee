#include "pacer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "fake_device.h"
#include "platform/graphics.h"

namespace platform::detail {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeDevice;

class PacerTest : public ::testing::Test {
 protected:
  // The program's rhythm: draw a pose in white, switch to black, erase it, switch back.
  void pose(Time drawing_time) {
    pacer_.color_changed(0, 15, device_, *frame_, keys_);
    device_.clock += drawing_time;
    pacer_.mark_drawn();
    pacer_.color_changed(15, 0, device_, *frame_, keys_);
    device_.clock += drawing_time;
    pacer_.mark_drawn();
  }

  FakeDevice device_;
  std::unique_ptr<Framebuffer> frame_ = std::make_unique<Framebuffer>();
  KeyBuffer keys_;
  Pacer pacer_;
};

TEST_F(PacerTest, ShowsAndHoldsAPoseWhenWhiteTurnsToBlackAfterDrawing) {
  device_.clock = 1s;
  pacer_.mark_drawn();
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  EXPECT_EQ(device_.presents, (std::vector<Time>{1s}));
  EXPECT_EQ(device_.deadlines, (std::vector<Time>{1s + pose_time}));
  EXPECT_FALSE(pacer_.drawn());
}

TEST_F(PacerTest, OtherColourChangesAndUndrawnSwitchesShowNothing) {
  // Nothing drawn since the last frame: erasing a pose that is already on view.
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  pacer_.mark_drawn();
  pacer_.color_changed(0, 15, device_, *frame_, keys_);
  pacer_.color_changed(15, 7, device_, *frame_, keys_);
  pacer_.color_changed(0, 0, device_, *frame_, keys_);
  EXPECT_TRUE(device_.presents.empty());
  EXPECT_TRUE(device_.deadlines.empty());
  // Grey to black after drawing is a pose too.
  pacer_.color_changed(7, 0, device_, *frame_, keys_);
  EXPECT_EQ(device_.presents.size(), 1u);
  // Once shown, a second switch to black shows nothing more.
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  EXPECT_EQ(device_.presents.size(), 1u);
}

TEST_F(PacerTest, HoldsAreDeadlinesSoDrawingTimeDoesNotAddUp) {
  device_.clock = 10s;
  for (int i = 0; i < 4; ++i) pose(30ms);
  // Each frame comes one pose time after the one before, not pose time plus drawing.
  EXPECT_EQ(device_.deadlines,
            (std::vector<Time>{10s + 30ms + pose_time, 10s + 30ms + 2 * pose_time,
                               10s + 30ms + 3 * pose_time, 10s + 30ms + 4 * pose_time}));
  EXPECT_EQ(device_.presents[1], 10s + 30ms + pose_time + 60ms);
}

TEST_F(PacerTest, ChainRestartsFromNowAfterAnIdleGapOrASlowFrame) {
  pose(0ms);
  EXPECT_EQ(device_.deadlines.back(), pose_time);
  device_.clock += 5s;  // waiting in getch
  pose(0ms);
  EXPECT_EQ(device_.deadlines.back(), pose_time + 5s + pose_time);
  // Drawing slower than the pose time: the hold is a full one from now, not a burst.
  pose(2 * pose_time);
  EXPECT_EQ(device_.deadlines.back(), device_.presents.back() + pose_time);
}

// A display converts only what the present says changed: everything drawn since the
// frame before, and the whole screen the first time, when it may hold anything.
TEST_F(PacerTest, EachPresentCarriesWhatWasDrawnSinceTheLast) {
  pacer_.mark_drawn({10, 10, 5, 5});
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  pacer_.mark_drawn({100, 200, 10, 1});
  pacer_.mark_drawn({90, 150, 1, 1});
  pacer_.mark_drawn();  // off the screen
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  pacer_.before_key_wait(device_, *frame_);  // nothing drawn since
  pacer_.reset();
  pacer_.before_key_wait(device_, *frame_);
  EXPECT_EQ(device_.changed,
            (std::vector<Rect>{whole_screen, {90, 150, 20, 51}, {}, whole_screen}));
}

TEST_F(PacerTest, PresentTimeIsAbsorbedFromTheFirstHoldOn) {
  // A window takes time to show a frame; a hold that began only after that would keep
  // the first pose of every walk on view longer than the rest.
  struct SlowPresent final : FakeDevice {
    void present(const Framebuffer& f, Rect changed) override {
      FakeDevice::present(f, changed);
      clock += 4ms;
    }
  } device;
  device.clock = 1s;
  for (int i = 0; i < 3; ++i) {
    pacer_.color_changed(0, 15, device, *frame_, keys_);
    pacer_.mark_drawn();
    pacer_.color_changed(15, 0, device, *frame_, keys_);
    pacer_.mark_drawn();
  }
  EXPECT_EQ(device.presents, (std::vector<Time>{1s, 1s + pose_time, 1s + 2 * pose_time}));
}

TEST_F(PacerTest, KeyWaitsAlwaysPresentAndSleepsOnlyAfterDrawing) {
  pacer_.before_key_wait(device_, *frame_);
  EXPECT_EQ(device_.presents.size(), 1u);
  pacer_.before_sleep(device_, *frame_);
  EXPECT_EQ(device_.presents.size(), 1u);
  pacer_.mark_drawn();
  pacer_.before_sleep(device_, *frame_);
  EXPECT_EQ(device_.presents.size(), 2u);
  EXPECT_TRUE(device_.deadlines.empty());  // neither holds
}

TEST_F(PacerTest, NoHoldOnceQuitIsRequested) {
  keys_.request_quit();
  pacer_.mark_drawn();
  pacer_.color_changed(15, 0, device_, *frame_, keys_);
  EXPECT_EQ(device_.presents.size(), 1u);
  EXPECT_TRUE(device_.deadlines.empty());
}

// The same rule driven through the services, as the program calls them.
class PacingThroughServices : public ::testing::Test {
 protected:
  void SetUp() override {
    install_device(&device_);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    setlinestyle(0, 0, 3);
  }
  void TearDown() override { install_device(nullptr); }
  FakeDevice device_;
};

TEST_F(PacingThroughServices, PoseThenEraseThenWaitForAKey) {
  setcolor(15);
  circle(320, 200, 35);
  line(320, 235, 320, 322);
  EXPECT_TRUE(device_.presents.empty());  // drawing alone shows nothing
  setcolor(0);
  EXPECT_EQ(device_.presents.size(), 1u);
  EXPECT_EQ(device_.deadlines, (std::vector<Time>{pose_time}));
  circle(320, 200, 35);
  line(320, 235, 320, 322);
  EXPECT_EQ(kbhit(), 0);
  EXPECT_EQ(device_.polls, 1);
  EXPECT_EQ(getch(), 'x');  // nothing typed: shows the screen, then blocks
  EXPECT_EQ(device_.key_waits, 1);
  EXPECT_EQ(device_.presents.size(), 2u);
  // A key already waiting: getch neither shows nor blocks.
  device_.on_poll = [](KeyBuffer& keys) { keys.push_char('w'); };
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(device_.polls, 3);  // one poll per kbhit, and only there
  EXPECT_EQ(getch(), 'w');
  EXPECT_EQ(getch(), 'w');
  EXPECT_EQ(device_.presents.size(), 2u);
  EXPECT_EQ(device_.key_waits, 1);
  EXPECT_EQ(device_.polls, 3);
}

TEST_F(PacingThroughServices, ErasingWhatIsOnViewDoesNotHold) {
  setcolor(15);
  circle(320, 200, 35);
  EXPECT_EQ(getch(), 'x');
  setcolor(0);  // the stand-still pose, erased before walking: already on view
  circle(320, 200, 35);
  EXPECT_EQ(device_.presents.size(), 1u);
  EXPECT_TRUE(device_.deadlines.empty());
}

TEST_F(PacingThroughServices, SleepWaitsByTheClockAndConsoleTextCountsAsDrawing) {
  device_.clock = 3s;
  sleep(1);
  EXPECT_EQ(device_.deadlines, (std::vector<Time>{4s}));
  EXPECT_TRUE(device_.presents.empty());  // the blank screen after set-up
  std::cout << "menu";
  setcolor(0);
  EXPECT_EQ(device_.presents.size(), 1u);
}

}  // namespace
}  // namespace platform::detail
