// What a walk costs in a terminal: the bytes the terminal device sends for a 10-second
// walk in each picture mode (symbols at 160x50 and 300x100 cells, sixels and kitty images
// at 110x40 cells of 10x20 pixels), and the time spent turning each frame into them.
// The program runs on the trace device, whose clock is virtual but paced like the real
// one (each pose held 100 ms), and every frame it would show goes through the terminal
// device's screen, as the device sends it.
//
// Then the real program, `stickwalk --terminal`, walking in a pseudo-terminal that this
// benchmark reads as fast as it is written (symbols at 160x50 and 300x100 cells, sixels
// and kitty images at 110x40 cells of 10x20 pixels): the CPU time the scheduler gives it
// over the walk, and the bytes it sends.
//
//   stickwalk-bench-term                  a readable report
//   stickwalk-bench-term --rows           tab-separated rows for bench/run
//   stickwalk-bench-term [--rows] --quick the real program walks 3 seconds, not 10
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/program.h"
#include "backends/trace/trace.h"
#include "platform/device.h"
#include "platform/keys.h"
#include "screen.h"
#include "xsession/proc.h"
#include "xsession/process.h"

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

// What the real program did over a walk; `error` says why there is nothing else.
struct ProgramResult {
  std::string error;
  double core_percent = 0;
  double bytes_per_second = 0;
  unsigned long frames = 0;
};

// The master side of a pseudo-terminal that the program draws in, read as it comes,
// frames counted by the end of their synchronized update.
class Pty {
 public:
  explicit Pty(const platform::term::Size& cells)
      : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) return;
    slave_ = xsession::Fd(open(ptsname(master_.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const auto u16 = [](int v) { return static_cast<unsigned short>(v); };
    const winsize size{u16(cells.rows), u16(cells.cols), u16(cells.width_px), u16(cells.height_px)};
    if (slave_) ioctl(master_.get(), TIOCSWINSZ, &size);
  }
  bool ok() const { return static_cast<bool>(slave_); }
  int slave() const { return slave_.get(); }
  void close_slave() { slave_.reset(); }

  // Reads until `done` holds or the deadline passes; false at the deadline or when the
  // terminal hangs up (the program has gone).
  template <typename Done>
  bool read_until(std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(master_.get(), buf, sizeof buf);
      if (n <= 0) return false;
      take(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return true;
  }
  bool type(char c) { return ::write(master_.get(), &c, 1) == 1; }
  unsigned long bytes() const { return bytes_; }
  unsigned long frames() const { return frames_; }

 private:
  void take(std::string_view chunk) {
    static constexpr std::string_view end_update = "\x1b[?2026l";
    bytes_ += chunk.size();
    // The end of an update may come in two reads: the tail of the last is kept.
    tail_ += chunk;
    for (std::size_t at = tail_.find(end_update); at != std::string::npos;
         at = tail_.find(end_update, at + 1)) {
      ++frames_;
    }
    const std::size_t keep = std::min(tail_.size(), end_update.size() - 1);
    tail_.erase(0, tail_.size() - keep);
  }

  xsession::Fd master_, slave_;
  std::string tail_;
  unsigned long bytes_ = 0, frames_ = 0;
};

// `mode` as STICKWALK_TERMINAL names it, in a terminal of the type `term`.
ProgramResult measure_program(const char* mode, const char* term, const platform::term::Size& cells,
                              std::chrono::seconds length) {
  using Clock = std::chrono::steady_clock;
  ProgramResult r;
  Pty pty(cells);
  if (!pty.ok()) {
    r.error = "no pseudo-terminal";
    return r;
  }
  xsession::SpawnOptions options;
  options.argv = {STICKWALK_PROGRAM, "--terminal"};
  options.env = {"PATH=/usr/bin:/bin", std::string("TERM=") + term,
                 std::string("STICKWALK_TERMINAL=") + mode};
  options.stdin_fd = pty.slave();
  options.stdout_fd = pty.slave();
  xsession::Child child(options);
  pty.close_slave();
  // The figure standing, then walking: the frame after the first step's.
  if (!pty.read_until(Clock::now() + 10s, [&] { return pty.frames() >= 1; })) {
    r.error = "no first frame";
    return r;
  }
  const unsigned long standing = pty.frames();
  if (!pty.type('w') ||
      !pty.read_until(Clock::now() + 10s, [&] { return pty.frames() >= standing + 2; })) {
    r.error = "no walk";
    return r;
  }
  const auto t0 = Clock::now();
  const double cpu0 = xsession::proc::run_time_seconds(child.pid());
  const unsigned long bytes0 = pty.bytes(), frames0 = pty.frames();
  pty.read_until(t0 + length, [] { return false; });
  const double cpu1 = xsession::proc::run_time_seconds(child.pid());
  const auto t1 = Clock::now();
  if (!child.running()) {
    r.error = "the program ended during the walk";
    return r;
  }
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  r.core_percent = 100 * (cpu1 - cpu0) / seconds;
  r.bytes_per_second = static_cast<double>(pty.bytes() - bytes0) / seconds;
  r.frames = pty.frames() - frames0;
  pty.type('q');
  // What it sends on the way out is read, so that it is never blocked writing it.
  pty.read_until(Clock::now() + 10s, [&] { return !child.running(); });
  if (!child.wait(10s)) r.error = "the program did not end at q";
  return r;
}

struct Case {
  const char* label;
  Mode mode;
  platform::term::Size size;
  double budget_kb;  // bytes a second, 0 for none
};

// The real program's walks, and what it may take of a core.
struct ProgramCase {
  const char* label;
  const char* mode;  // STICKWALK_TERMINAL
  const char* term;  // TERM
  platform::term::Size size;
  double budget_kb;  // 0 for none
  double budget_core_percent;
};

}  // namespace

int main(int argc, char** argv) {
  bool rows = false, quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      rows = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rows] [--quick]\n", argv[0]);
      return 2;
    }
  }
  const Case cases[] = {
      {"160x50 symbols, 16 colours", {Pixels::symbols, Colours::indexed_16}, {160, 50, 0, 0}, 10},
      {"160x50 symbols, direct colour", {Pixels::symbols, Colours::direct}, {160, 50, 0, 0}, 10},
      // Cells painted, not erased, as in GNU screen.
      {"160x50 symbols, 16 colours, no bce",
       {Pixels::symbols, Colours::indexed_16, true, false},
       {160, 50, 0, 0},
       10},
      {"300x100 symbols, 16 colours", {Pixels::symbols, Colours::indexed_16}, {300, 100, 0, 0}, 0},
      {"110x40 sixels, cells of 10x20 px",
       {Pixels::sixels, Colours::direct},
       {110, 40, 1100, 800},
       120},
      {"110x40 kitty, cells of 10x20 px",
       {Pixels::kitty, Colours::direct},
       {110, 40, 1100, 800},
       150},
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
    std::printf("terminal, %s: converting a walk's frames, share of a core\t%.2f %%\t-\tinfo\n",
                c.label, percent);
  }

  const ProgramCase programs[] = {
      {"symbols at 160x50", "symbols", "xterm-256color", {160, 50, 0, 0}, 10, 1.5},
      {"symbols at 160x50, TERM=screen (no bce)", "symbols", "screen", {160, 50, 0, 0}, 10, 1.5},
      {"symbols at 300x100", "symbols", "xterm-256color", {300, 100, 0, 0}, 0, 2.5},
      {"sixels at 110x40, cells of 10x20 px",
       "sixel",
       "xterm-256color",
       {110, 40, 1100, 800},
       120,
       0},
      {"kitty at 110x40, cells of 10x20 px",
       "kitty",
       "xterm-256color",
       {110, 40, 1100, 800},
       150,
       0},
  };
  const auto length = quick ? 3s : 10s;
  for (const ProgramCase& c : programs) {
    const ProgramResult r = measure_program(c.mode, c.term, c.size, length);
    const std::string what = std::string("terminal, the program walking in ") + c.label + ": ";
    if (!r.error.empty()) {
      if (!rows) {
        std::printf("the program at %s: %s\n", c.label, r.error.c_str());
      } else {
        std::printf("%sCPU, share of a core\tnot measured: %s\t-\tinfo\n", what.c_str(),
                    r.error.c_str());
      }
      continue;
    }
    const double kb = r.bytes_per_second / 1024.0;
    if (!rows) {
      std::printf("the program walking in %s (%lu frames in %lld s):\n", c.label, r.frames,
                  static_cast<long long>(length.count()));
      std::printf("  CPU:  %.2f %% of a core", r.core_percent);
      if (c.budget_core_percent > 0) {
        std::printf(" (target at most %.1f %%)", c.budget_core_percent);
      }
      std::printf("\n  sent: %.1f KB/s", kb);
      if (c.budget_kb > 0) std::printf(" (target at most %.0f KB/s)", c.budget_kb);
      std::printf("\n");
      continue;
    }
    if (c.budget_core_percent > 0) {
      std::printf("%sCPU, share of a core\t%.2f %%\t≤ %.1f %%\t%s\n", what.c_str(), r.core_percent,
                  c.budget_core_percent, verdict(r.core_percent, c.budget_core_percent));
    } else {
      std::printf("%sCPU, share of a core\t%.2f %%\t-\tinfo\n", what.c_str(), r.core_percent);
    }
    if (c.budget_kb > 0) {
      std::printf("%sbytes sent a second\t%.1f KB/s\t≤ %.0f KB/s\t%s\n", what.c_str(), kb,
                  c.budget_kb, verdict(kb, c.budget_kb));
    } else {
      std::printf("%sbytes sent a second\t%.1f KB/s\t-\tinfo\n", what.c_str(), kb);
    }
  }
  return 0;
}
