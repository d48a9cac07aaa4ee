// What the whole-program benchmark does with the programs: starts them in a private X
// server, types into them as a person would and notes the moment of each key, and
// reads their CPU time and memory on the way. The numbers are made of it elsewhere
// (measurements.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame_log.h"
#include "xsession/client.h"
#include "xsession/process.h"
#include "xsession/xserver.h"

namespace bench_program {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Config {
  int timed_runs;           // start-ups of stickwalk-timed
  int turns_per_run;        // 't' presses while standing, each run
  int walks_per_run;        // walks stopped with 's', each run
  milliseconds walk_time;   // how long each of those walks goes on, at least
  int cpu_runs;             // runs of stickwalk for CPU and memory
  milliseconds cpu_time;    // each CPU window, idle and walking
  int scale_runs;           // walks at each window scale, interleaved
  milliseconds scale_time;  // the window each of those walks is read over, and traced
};

inline constexpr Config full_config{
    5, 3, 3, milliseconds(3000), 3, milliseconds(10000), 5, milliseconds(10000)};
inline constexpr Config quick_config{
    1, 1, 1, milliseconds(1500), 1, milliseconds(2000), 1, milliseconds(1000)};

// The benchmark's view of the display: the program's window, whether its first figure
// is on view, and keys typed with the moment each left, on CLOCK_MONOTONIC.
class Screen {
 public:
  explicit Screen(const std::string& display) : client_(display) {}

  // The viewable window titled "stickwalk", or 0 when there is none (yet).
  xsession::Window find_window();
  // True when the standing figure's head, at (320, 200) on the 640x480 screen, shows
  // white pixels in the window: the first figure is on the screen.
  bool figure_visible(xsession::Window window);
  void focus(xsession::Window window) { client_.focus(window); }
  // Presses and releases the key; the time just before the press left for the server.
  std::int64_t press(char key);

 private:
  xsession::Client client_;
};

// A program started in the X server and watched until its first figure is on view.
struct Started {
  std::unique_ptr<xsession::Child> child;
  std::int64_t spawned = 0;  // just before fork
  xsession::Window window = 0;
  std::int64_t seen = 0;  // the first screenshot with the figure in it
};

// A run of stickwalk-timed: standing turns, then walks each stopped, then quit.
struct TimedRun {
  std::int64_t spawned = 0;
  std::int64_t seen = 0;
  std::vector<std::int64_t> turns;  // each 't' sent
  struct Walk {
    std::int64_t go, stop;  // 'w' and 's' sent
  };
  std::vector<Walk> walks;
  std::vector<Event> log;  // what the program logged
};

// `run` numbers the run among config.timed_runs, so that the walks' stops fall evenly
// over the phases of a step across all runs.
TimedRun run_timed(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                   const Config& config);

// CPU time of one process at the start and end of a window of time.
struct CpuWindow {
  double cpu0 = 0, cpu1 = 0;            // user + system, seconds (clock ticks)
  double run_time0 = 0, run_time1 = 0;  // the threads' scheduler run time, seconds
  std::int64_t t0 = 0, t1 = 0;          // CLOCK_MONOTONIC, ns
};

// A run of stickwalk: idle in getch for a while, then walking for as long.
struct CpuRun {
  std::int64_t spawned = 0;
  std::int64_t seen = 0;
  CpuWindow idle, walking;
  CpuWindow server_walking;  // the X server, while the program walks
  long peak_kib = 0;         // the program's VmHWM at the end of the walk
};

CpuRun run_cpu(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
               const Config& config);

// The same run recording the session (--record), interleaved with the plain ones, but
// walking as soon as the figure stands, and the size of the recording it left (the
// start-up screen, then the walk).
struct RecordRun {
  CpuRun cpu;
  std::uintmax_t gif_bytes = 0;
};
RecordRun run_recording(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                        const Config& config);

// The window sizes a walk is measured at, side by side: whole scales and the smooth fit.
struct WindowScale {
  std::string label;
  std::vector<std::string> args;
};
const std::vector<WindowScale>& window_scales();
// The screen of the X server those runs share: large enough for the fit to be 1440x1080.
inline constexpr const char* scales_screen = "1440x1080x24";

// Context switches: waits that blocked (voluntary), and the times the scheduler took the
// processor away (involuntary, which follow the machine's load).
struct Switches {
  long waits = 0, preempted = 0;
};

// A walk at one window scale, with the X server and a bare sleeper (a process that
// only sleeps a pose time at a time) read over the same window of time.
struct ScaleRun {
  std::size_t scale = 0;  // in window_scales()
  CpuWindow program, server, sleeper;
  Switches switches0, switches1;  // the program's, every thread
  double poses = 0;               // the pose times between those two readings
};
ScaleRun run_scale(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                   std::size_t scale, const Config& config);

// The same walk started under strace, its system calls over the window counted.
struct TracedRun {
  std::size_t scale = 0;
  double seconds = 0;    // the window counted
  long empty_reads = 0;  // reads of a descriptor that found nothing (EAGAIN)
  long calls = 0;        // system calls of every kind
};
// False when strace is not installed (nothing is run then).
bool strace_available();
TracedRun run_traced(const xsession::XServer& x, Screen& screen, const fs::path& dir,
                     std::size_t scale, const Config& config);

}  // namespace bench_program
