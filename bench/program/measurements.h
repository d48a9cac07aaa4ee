// The numbers the whole-program benchmark makes of its runs (scenarios.h): start-up,
// key-to-frame times and pose holds from stickwalk-timed's log, CPU and memory of the
// real stickwalk, and how late this machine wakes a plain sleeper meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "scenarios.h"

namespace bench_program {

struct Samples {
  std::vector<double> startup_ms;          // spawn to the end of the first present with a figure
  std::vector<double> startup_seen_ms;     // spawn to a screenshot with the figure (stickwalk)
  std::vector<double> present_to_seen_ms;  // the first figure's present to its screenshot
  std::vector<double> window_ms;           // spawn to the device open (window up)
  std::vector<double> turn_ms;             // 't' sent to the turned figure presented
  std::vector<double> turn_in_program_ms;  // 't' found in the buffer to that present
  std::vector<double> stop_ms;             // 's' sent to the standing figure presented
  std::vector<double> hold_ms;             // present to present while walking
  std::vector<double> hold_start_ms;       // the same, from the start of each present
  std::vector<double> present_ms;          // present() calls while walking
  std::vector<double> wake_late_ms;        // timed waits while walking: return past deadline
  std::vector<double> machine_late_ms;     // a plain sleep to a deadline, meanwhile
  std::vector<double> idle_cpu_pct;        // from utime + stime
  std::vector<double> walk_cpu_pct;
  std::vector<double> idle_cpu_exact_pct;  // from the threads' run time
  std::vector<double> walk_cpu_exact_pct;
  std::vector<double> walk_server_cpu_pct;
  std::vector<double> peak_rss_mb;
  // The same runs recording the session: CPU while walking, and the GIF's size (the
  // start-up screen, then the walk).
  std::vector<double> record_walk_cpu_exact_pct;
  std::vector<double> record_kb;
  // Walks at each of window_scales(), with the X server and a bare sleeper read over
  // the same time; and, with strace, the system calls of one walk at each.
  struct Scale {
    std::vector<double> cpu_pct, server_pct, sleeper_pct, waits_per_pose, preempted_per_pose;
    double empty_reads_per_pose = -1, calls_per_pose = -1;  // -1: not traced
  };
  std::vector<Scale> scales;
  std::string calls_not_measured;  // why there are no strace figures; empty when there are
};

// The frames the window shows while waiting for keys, from the program's own code on
// the trace device: the standing figure at start (facing right), then after each 't'.
struct Expected {
  std::uint64_t facing_right = 0;
  std::uint64_t facing_left = 0;
};
Expected expected_frames();

// Adds a timed run's figures; throws when its frames are not the expected ones.
void measure_timed(const TimedRun& r, const Expected& expected, Samples& out);
// Adds a CPU run's figures.
void measure_cpu(const CpuRun& r, Samples& out);
void measure_recording(const RecordRun& r, Samples& out);
void measure_scale(const ScaleRun& r, Samples& out);
void measure_traced(const TracedRun& r, Samples& out);

// A thread of the benchmark's own that sleeps to a deadline every pose time while the
// programs run, as the pacing does: how late this machine wakes a sleeper anyway.
class ReferenceSleeper {
 public:
  explicit ReferenceSleeper(std::vector<double>& late_ms) : late_ms_(late_ms) {
    late_ms_.reserve(late_ms_.size() + capacity);
    thread_ = std::thread([this] { run(); });
  }
  ~ReferenceSleeper() {
    stop_ = true;
    thread_.join();
  }
  ReferenceSleeper(const ReferenceSleeper&) = delete;
  ReferenceSleeper& operator=(const ReferenceSleeper&) = delete;

 private:
  static constexpr std::size_t capacity = 1 << 14;

  void run();

  std::vector<double>& late_ms_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench_program
