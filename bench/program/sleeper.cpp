// stickwalk-bench-sleeper: a bare process that sleeps to a deadline one pose time
// after the last, until it is killed. What waking as often as a walk costs this
// machine by itself, beside which the walking program's CPU is put.
#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/device.h"

int main() {
  constexpr long step =
      std::chrono::duration_cast<std::chrono::nanoseconds>(platform::pose_time).count();
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  for (;;) {
    at.tv_nsec += step;
    at.tv_sec += at.tv_nsec / 1000000000;
    at.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
}
