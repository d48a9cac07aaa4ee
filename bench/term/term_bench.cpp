// What a walk costs in a terminal: the bytes the terminal device sends for a 10-second
// walk in each picture mode (symbols at 160x50 and 300x100 cells, sixels and kitty images
// at 110x40 cells of 10x20 pixels), and the time spent turning each frame into them.
// The program runs on the trace device, whose clock is virtual but paced like the real
// one (each pose held 100 ms), and every frame it would show goes through the terminal
// device's screen, as the device sends it.
//
//   stickwalk-bench-term          a readable report
//   stickwalk-bench-term --rows   tab-separated rows for bench/run
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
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
  double core_share = 0;    // that time over the walk's length
};

// The pixels that differ between two frames, as the window device is told them.
platform::Rect changed_between(const platform::Framebuffer& a, const platform::Framebuffer& b) {
  constexpr int w = platform::Framebuffer::width, h = platform::Framebuffer::height;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* ra = &a.pixels[static_cast<std::size_t>(y * w)];
    const std::uint8_t* rb = &b.pixels[static_cast<std::size_t>(y * w)];
    if (std::memcmp(ra, rb, w) == 0) continue;
    y0 = std::min(y0, y);
    y1 = y;
    for (int x = 0; x < w; ++x) {
      if (ra[x] != rb[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
    }
  }
  if (y1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Result measure(Mode mode, platform::term::Size size) {
  Walk walk;
  platform::TraceDevice device(&walk);
  walk.watch(device);
  platform::term::Screen screen(mode);
  screen.resize(size);
  // The trace device takes the menu as a record line; the terminal's screen as text.
  screen.write_text(app::menu_first);
  screen.write_text(app::menu_second);
  std::string out;
  Result r;
  unsigned long walk_bytes = 0;
  std::chrono::nanoseconds busy{};
  bool first = true;
  auto last = std::make_unique<platform::Framebuffer>();
  device.on_frame([&](const platform::Framebuffer& frame) {
    // The device is told what changed; here that is found by comparing, outside the
    // time measured.
    const platform::Rect changed = first ? platform::whole_screen : changed_between(*last, frame);
    *last = frame;
    out.clear();
    const auto t0 = std::chrono::steady_clock::now();
    screen.draw(frame, out, changed);
    const auto spent = std::chrono::steady_clock::now() - t0;
    if (first) {
      r.first_frame_bytes = out.size();
      first = false;
    }
    if (walk.walking()) {
      busy += spent;
      walk_bytes += out.size();
      ++r.frames;
    }
  });
  platform::install_device(&device);
  app::run();
  platform::install_device(nullptr);
  const double seconds = std::chrono::duration<double>(walk_length).count();
  r.bytes_per_second = static_cast<double>(walk_bytes) / seconds;
  r.ms_per_frame = r.frames > 0 ? std::chrono::duration<double, std::milli>(busy).count() /
                                      static_cast<double>(r.frames)
                                : 0;
  r.core_share = std::chrono::duration<double>(busy).count() / seconds;
  return r;
}

struct Case {
  const char* label;
  Mode mode;
  platform::term::Size size;
  double budget_kb;  // bytes a second, 0 for none
  double budget_core_percent;
};

}  // namespace

int main(int argc, char** argv) {
  const bool rows = argc > 1 && std::strcmp(argv[1], "--rows") == 0;
  const Case cases[] = {
      {"160x50 symbols, 16 colours",
       {Pixels::symbols, Colours::indexed_16},
       {160, 50, 0, 0},
       10,
       1.5},
      {"160x50 symbols, direct colour",
       {Pixels::symbols, Colours::direct},
       {160, 50, 0, 0},
       10,
       1.5},
      {"300x100 symbols, 16 colours",
       {Pixels::symbols, Colours::indexed_16},
       {300, 100, 0, 0},
       0,
       2.5},
      {"110x40 sixels, cells of 10x20 px",
       {Pixels::sixels, Colours::direct},
       {110, 40, 1100, 800},
       120,
       0},
      {"110x40 kitty, cells of 10x20 px",
       {Pixels::kitty, Colours::direct},
       {110, 40, 1100, 800},
       150,
       0},
  };
  const auto verdict = [](double v, double budget) { return v <= budget ? "met" : "missed"; };
  for (const Case& c : cases) {
    const Result r = measure(c.mode, c.size);
    const double kb = r.bytes_per_second / 1024.0;
    const double percent = 100 * r.core_share;
    if (!rows) {
      std::printf("%s (%lu frames of a 10-second walk):\n", c.label, r.frames);
      std::printf("  sent:        %.1f KB/s", kb);
      if (c.budget_kb > 0) std::printf(" (target at most %.0f KB/s)", c.budget_kb);
      std::printf("\n  first frame: %.1f KB\n", static_cast<double>(r.first_frame_bytes) / 1024.0);
      std::printf("  per frame:   %.2f ms converting and diffing, %.2f %% of a core\n",
                  r.ms_per_frame, percent);
      continue;
    }
    if (c.budget_kb > 0) {
      std::printf("terminal, %s: bytes sent a second during a walk\t%.1f KB/s\t≤ %.0f KB/s\t%s\n",
                  c.label, kb, c.budget_kb, verdict(kb, c.budget_kb));
    } else {
      std::printf("terminal, %s: bytes sent a second during a walk\t%.1f KB/s\t-\tinfo\n", c.label,
                  kb);
    }
    std::printf("terminal, %s: first frame (whole screen)\t%.1f KB\t-\tinfo\n", c.label,
                static_cast<double>(r.first_frame_bytes) / 1024.0);
    if (c.budget_core_percent > 0) {
      std::printf(
          "terminal, %s: converting a walk's frames, share of a core\t%.2f %%\t≤ %.1f %%\t%s\n",
          c.label, percent, c.budget_core_percent, verdict(percent, c.budget_core_percent));
    } else {
      std::printf("terminal, %s: converting a walk's frames, share of a core\t%.2f %%\t-\tinfo\n",
                  c.label, percent);
    }
  }
  return 0;
}
