// What a walk costs in a terminal: the bytes the terminal device sends for a 10-second
// walk at 160x50 cells in symbol mode, and the time spent turning each frame into cells.
// The program runs on the trace device, whose clock is virtual but paced like the real
// one (each pose held 100 ms), and every frame it would show goes through the terminal
// device's screen, as the device sends it.
//
//   stickwalk-bench-term          a readable report
//   stickwalk-bench-term --rows   tab-separated rows for bench/run
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/program.h"
#include "platform/device.h"
#include "platform/keys.h"
#include "platform/trace.h"
#include "screen.h"

namespace {

using namespace std::chrono_literals;
using platform::term::Colours;
using platform::term::Mode;
using platform::term::Pixels;

constexpr auto walk_length = 10s;
constexpr double budget_bytes_per_second = 20 * 1024;

// 'w' at the first key wait; once the walk has gone on for `walk_length`, a quit key.
class Walk final : public platform::KeyScript {
 public:
  void watch(platform::TraceDevice& device) { device_ = &device; }
  void before_kbhit(unsigned long /*n*/, platform::KeyBuffer& keys) override {
    if (started_ && !stopped_ && device_->now() - start_ >= walk_length) {
      stopped_ = true;
      keys.push_char('q');
    }
  }
  void on_wait(unsigned long /*kbhits*/, platform::KeyBuffer& keys) override {
    if (!started_) {
      started_ = true;
      start_ = device_->now();
      keys.push_char('w');
    } else {
      keys.push_char('q');
    }
  }
  bool walking() const { return started_ && !stopped_; }

 private:
  platform::TraceDevice* device_ = nullptr;
  bool started_ = false;
  bool stopped_ = false;
  platform::Time start_{};
};

struct Result {
  double bytes_per_second = 0;
  unsigned long frames = 0;
  unsigned long first_frame_bytes = 0;
  double ms_per_frame = 0;  // converting and diffing, wall clock
};

Result measure(Mode mode, int cols, int rows) {
  Walk walk;
  platform::TraceDevice device(&walk);
  walk.watch(device);
  platform::term::Screen screen(mode);
  screen.resize({cols, rows, 0, 0});
  // The trace device takes the menu as a record line; the terminal's screen as text.
  screen.write_text(app::menu_first);
  screen.write_text(app::menu_second);
  std::string out;
  Result r;
  unsigned long walk_bytes = 0;
  std::chrono::nanoseconds busy{};
  bool first = true;
  device.on_frame([&](const platform::Framebuffer& frame) {
    out.clear();
    const auto t0 = std::chrono::steady_clock::now();
    screen.draw(frame, out);
    busy += std::chrono::steady_clock::now() - t0;
    if (first) {
      r.first_frame_bytes = out.size();
      first = false;
    }
    if (walk.walking()) {
      walk_bytes += out.size();
      ++r.frames;
    }
  });
  platform::install_device(&device);
  app::run();
  platform::install_device(nullptr);
  r.bytes_per_second =
      static_cast<double>(walk_bytes) / std::chrono::duration<double>(walk_length).count();
  r.ms_per_frame = r.frames > 0 ? std::chrono::duration<double, std::milli>(busy).count() /
                                      static_cast<double>(r.frames)
                                : 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rows = argc > 1 && std::strcmp(argv[1], "--rows") == 0;
  const Result sixteen = measure({Pixels::symbols, Colours::indexed_16}, 160, 50);
  const Result direct = measure({Pixels::symbols, Colours::direct}, 160, 50);
  const auto kb = [](double b) { return b / 1024.0; };
  if (rows) {
    std::printf(
        "terminal, 160x50 symbols, 16 colours: bytes sent a second during a walk\t%.1f KB/s\t≤ 20 "
        "KB/s\t%s\n",
        kb(sixteen.bytes_per_second),
        sixteen.bytes_per_second <= budget_bytes_per_second ? "met" : "missed");
    std::printf(
        "terminal, 160x50 symbols, direct colour: bytes sent a second during a walk\t%.1f KB/s\t≤ "
        "20 KB/s\t%s\n",
        kb(direct.bytes_per_second),
        direct.bytes_per_second <= budget_bytes_per_second ? "met" : "missed");
    std::printf("terminal, 160x50 symbols: first frame (whole screen)\t%.1f KB\t-\tinfo\n",
                kb(static_cast<double>(sixteen.first_frame_bytes)));
    std::printf("terminal, 160x50 symbols: frame to cells and bytes, per frame\t%.2f ms\t-\tinfo\n",
                sixteen.ms_per_frame);
    return 0;
  }
  std::printf("10-second walk at 160x50 cells, symbols (%lu frames):\n", sixteen.frames);
  std::printf("  16 colours:    %.1f KB/s (target at most 20 KB/s)\n",
              kb(sixteen.bytes_per_second));
  std::printf("  direct colour: %.1f KB/s\n", kb(direct.bytes_per_second));
  std::printf("  first frame:   %.1f KB\n", kb(static_cast<double>(sixteen.first_frame_bytes)));
  std::printf("  per frame:     %.2f ms converting and diffing\n", sixteen.ms_per_frame);
  return 0;
}
