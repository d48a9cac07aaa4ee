// The signal waiter, with a notice that goes nowhere (as when the window's event queue
// is full): the flag must still say that a quit was asked for.
#include "quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

void lost_notice() {}
void never(int) {
  ADD_FAILURE() << "the time limit passed";
}

bool wait_for(const platform::QuitSignals& signals) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!signals.received()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The waiter thread sets the flag; a short sleep keeps this poll bounded and cheap.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsTest, FlagSetEvenWhenTheNoticeIsLost) {
  platform::QuitSignals signals;
  signals.block();
  signals.start(&lost_notice, &never);
  EXPECT_FALSE(signals.received());
  ASSERT_EQ(kill(getpid(), GetParam()), 0);
  EXPECT_TRUE(wait_for(signals));
  signals.stop_waiter();
  // Which signal it was, for the program to end by it; stopping the waiter (with a
  // signal of the same set) does not replace it.
  EXPECT_EQ(signals.received(), GetParam());
  signals.unblock();
}

// The waiter is stopped by a signal aimed at it alone, which is no quit signal.
TEST(QuitSignals, StoppingTheWaiterIsNoSignal) {
  platform::QuitSignals signals;
  signals.block();
  signals.start(&lost_notice, &never);
  signals.stop_waiter();
  EXPECT_EQ(signals.received(), 0);
  signals.unblock();
}

TEST(QuitSignals, FlagStartsClearForEachWaiter) {
  platform::QuitSignals signals;
  signals.block();
  signals.start(&lost_notice, &never);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(wait_for(signals));
  signals.stop_waiter();
  signals.start(&lost_notice, &never);
  EXPECT_FALSE(signals.received());
  signals.stop_waiter();
  signals.unblock();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
