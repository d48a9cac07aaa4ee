// A long walk on the trace device: a million poses with flat memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "backends/trace/trace.h"
#include "motion/state.h"
#include "platform/device.h"
#include "platform/keys.h"
#include "xsession/proc.h"

namespace {

// Each pose drawn is shown as one frame: switching to black to erase it presents it.
constexpr unsigned long poses = 1'000'000;
// Memory is first measured once the walk is well under way.
constexpr unsigned long warm_up = 10'000;

struct Memory {
  long resident_kib = 0;
  // Bytes handed out by malloc and not yet freed. Under the address sanitizer, whose
  // allocator glibc cannot see, this reads 0 and only the resident size is checked.
  std::size_t heap_in_use = 0;
};

Memory measure() {
  const struct mallinfo2 info = mallinfo2();
  // Read without allocating, so that measuring does not change what is measured.
  return {xsession::proc::status_kib(0, "VmRSS"), info.uordblks + info.hblkhd};
}

// Starts a walk, measures memory after the warm-up and again once `poses` frames have
// been shown, then stops the figure and quits.
class LongWalk final : public platform::KeyScript {
 public:
  void watch(const platform::TraceDevice& device) { device_ = &device; }

  void before_kbhit(unsigned long /*n*/, platform::KeyBuffer& keys) override {
    const unsigned long shown = device_->frames();
    if (!warmed_ && shown >= warm_up) {
      warmed_ = true;
      start = measure();
    }
    if (!stopped_ && shown >= poses) {
      stopped_ = true;
      end = measure();
      keys.push_char('s');
    }
  }
  void on_wait(unsigned long /*kbhits*/, platform::KeyBuffer& keys) override {
    keys.push_char(started_ ? 'q' : 'w');
    started_ = true;
  }

  Memory start, end;

 private:
  const platform::TraceDevice* device_ = nullptr;
  bool started_ = false, warmed_ = false, stopped_ = false;
};

TEST(Soak, AMillionPosesWithFlatMemory) {
  LongWalk script;
  platform::TraceDevice device(&script);
  script.watch(device);
  const auto began = std::chrono::steady_clock::now();
  platform::install_device(&device);
  const int status = app::run();
  platform::install_device(nullptr);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%lu frames, %lu kbhit calls in %.1f s; resident %ld -> %ld KiB, heap %zu -> %zu\n",
              device.frames(), device.kbhit_calls(), seconds, script.start.resident_kib,
              script.end.resident_kib, script.start.heap_in_use, script.end.heap_in_use);
  EXPECT_EQ(status, 0);
  EXPECT_GE(device.frames(), poses);
  EXPECT_EQ(motion::walk, motion::Walk::standing);
  EXPECT_LE(script.end.resident_kib - script.start.resident_kib, 1024);
  EXPECT_LE(script.end.heap_in_use, script.start.heap_in_use + 4096);
}

}  // namespace
