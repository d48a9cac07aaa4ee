/*
 * Turns the raw records of benchmark runs into the sample lists of Samples, with nanoseconds made
 * into milliseconds and CPU seconds into percent of a core. The expected frame hashes are needed
 * first, from the program's own code run in this process on a trace device, because the timed runs
 * are checked against them. Repeated runs add to one shared Samples, and a sleeper thread records
 * beside them how late the machine itself wakes.
 */
#include "measurements.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include "analysis.h"
#include "app/program.h"
#include "backends/trace/trace.h"
#include "platform/device.h"

namespace bench_program {
namespace {

using std::chrono::milliseconds;

constexpr double ns_per_ms = 1e6;

std::int64_t to_ns(milliseconds m) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(m).count();
}

// Hands out the keys one at a time, whenever the program waits for one.
class Keys final : public platform::KeyScript {
 public:
  explicit Keys(std::string keys) : keys_(std::move(keys)) {}
  void before_kbhit(unsigned long, platform::KeyBuffer&) override {}
  void on_wait(unsigned long, platform::KeyBuffer& buffer) override {
    // With "tq", a third wait means that 'q' did not end the program; throwing gets out of a loop
    // that would otherwise read past the script.
    if (next_ == keys_.size()) throw std::runtime_error("expected frames: keys used up");
    buffer.push_char(static_cast<std::uint8_t>(keys_[next_++]));
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// Percent of one core used between two readings.
double percent(double before, double after, std::int64_t from, std::int64_t to) {
  // The readings are CPU seconds and the times nanoseconds: 0.05 s of CPU over 10,000,000,000 ns
  // is 100 * 0.05 / 10 = 0.5 %. The window's length is the divisor, so it must not be zero.
  return 100.0 * (after - before) / (static_cast<double>(to - from) / 1e9);
}

}  // namespace

Expected expected_frames() {
  std::vector<std::uint64_t> hashes;
  Keys keys("tq");
  platform::TraceDevice device(&keys);
  device.on_frame([&](const platform::Framebuffer& f) { hashes.push_back(digest(f).hash); });
  platform::install_device(&device);
  app::run();
  platform::install_device(nullptr);
  // The 't' must show exactly one more frame and the 'q' none, or the two hashes could not be told
  // apart by position.
  if (hashes.size() != 2) throw std::runtime_error("expected frames: not two frames shown");
  return {hashes[0], hashes[1]};
}

void measure_timed(const TimedRun& r, const Expected& expected, Samples& out) {
  const long first = first_figure(r.log);
  if (first < 0) throw std::runtime_error("stickwalk-timed: no frame with the figure");
  if (r.log[first].value != expected.facing_right) {
    throw std::runtime_error("stickwalk-timed: the first figure is not the standing one");
  }
  out.startup_ms.push_back(static_cast<double>(r.log[first].t1 - r.spawned) / ns_per_ms);
  out.present_to_seen_ms.push_back(static_cast<double>(r.seen - r.log[first].t1) / ns_per_ms);
  for (const Event& e : r.log) {
    if (e.kind == Kind::opened) {
      out.window_ms.push_back(static_cast<double>(e.t1 - r.spawned) / ns_per_ms);
      break;
    }
  }

  for (std::size_t i = 0; i < r.turns.size(); ++i) {
    const long frame = idle_frame_after(r.log, r.turns[i]);
    if (frame < 0) throw std::runtime_error("no frame after 't'");
    // The figure starts facing right and each 't' flips it, so turn 0 must end facing left, turn 1
    // facing right, and so on.
    const std::uint64_t want = i % 2 == 0 ? expected.facing_left : expected.facing_right;
    if (r.log[frame].value != want) throw std::runtime_error("the frame after 't' is not turned");
    out.turn_ms.push_back(static_cast<double>(r.log[frame].t1 - r.turns[i]) / ns_per_ms);
    // Searches back from the frame for the nearest key event begun after the key was sent. When
    // there is none, no sample is added, so this list can be shorter than turn_ms.
    for (long k = frame; k >= 0; --k) {
      if (r.log[k].kind == Kind::key && r.log[k].t0 > r.turns[i]) {
        out.turn_in_program_ms.push_back(static_cast<double>(r.log[frame].t1 - r.log[k].t0) /
                                         ns_per_ms);
        break;
      }
    }
  }

  for (const TimedRun::Walk& w : r.walks) {
    const long frame = idle_frame_after(r.log, w.stop);
    // The figure may stop partly or wholly past an edge, so the frame need not show it.
    if (frame < 0) throw std::runtime_error("no standing figure after 's'");
    out.stop_ms.push_back(static_cast<double>(r.log[frame].t1 - w.stop) / ns_per_ms);
    for (std::int64_t h : walk_holds(r.log, w.go, w.stop)) {
      out.hold_ms.push_back(static_cast<double>(h) / ns_per_ms);
    }
    for (std::int64_t h : walk_holds(r.log, w.go, w.stop, &Event::t0)) {
      out.hold_start_ms.push_back(static_cast<double>(h) / ns_per_ms);
    }
    // Ends before the standing frame, whose present is not part of the walk, and skips what began
    // before 'w' was sent. For a waited event t0 is the deadline, so t1 - t0 is the lateness.
    for (long i = 0; i < frame; ++i) {
      if (r.log[i].t0 <= w.go) continue;
      if (r.log[i].kind == Kind::present) {
        out.present_ms.push_back(static_cast<double>(r.log[i].t1 - r.log[i].t0) / ns_per_ms);
      } else if (r.log[i].kind == Kind::waited) {
        out.wake_late_ms.push_back(static_cast<double>(r.log[i].t1 - r.log[i].t0) / ns_per_ms);
      }
    }
  }
}

void measure_cpu(const CpuRun& r, Samples& out) {
  out.startup_seen_ms.push_back(static_cast<double>(r.seen - r.spawned) / ns_per_ms);
  out.idle_cpu_pct.push_back(percent(r.idle.cpu0, r.idle.cpu1, r.idle.t0, r.idle.t1));
  out.idle_cpu_exact_pct.push_back(
      percent(r.idle.run_time0, r.idle.run_time1, r.idle.t0, r.idle.t1));
  const CpuWindow& w = r.walking;
  out.walk_cpu_pct.push_back(percent(w.cpu0, w.cpu1, w.t0, w.t1));
  out.walk_cpu_exact_pct.push_back(percent(w.run_time0, w.run_time1, w.t0, w.t1));
  const CpuWindow& x = r.server_walking;
  out.walk_server_cpu_pct.push_back(percent(x.run_time0, x.run_time1, x.t0, x.t1));
  // Bytes, as the target counts them: kB here are 1024 bytes.
  out.peak_rss_mb.push_back(static_cast<double>(r.peak_kib) * 1024.0 / 1e6);
}

void measure_recording(const RecordRun& r, Samples& out) {
  const CpuWindow& w = r.cpu.walking;
  out.record_walk_cpu_exact_pct.push_back(percent(w.run_time0, w.run_time1, w.t0, w.t1));
  // KB of 1024 bytes, as the memory figures count them.
  out.record_kb.push_back(static_cast<double>(r.gif_bytes) / 1024.0);
}

namespace {

double run_time_percent(const CpuWindow& w) {
  return percent(w.run_time0, w.run_time1, w.t0, w.t1);
}

// The poses a walk shows in `seconds`: one a pose time.
double poses_in(double seconds) {
  return seconds / std::chrono::duration<double>(platform::pose_time).count();
}

}  // namespace

void measure_scale(const ScaleRun& r, Samples& out) {
  // Grows the list to fit the index, whichever scale comes first. This must precede taking the
  // reference below, because resize can move the elements.
  if (out.scales.size() <= r.scale) out.scales.resize(r.scale + 1);
  Samples::Scale& s = out.scales[r.scale];
  s.cpu_pct.push_back(run_time_percent(r.program));
  s.server_pct.push_back(run_time_percent(r.server));
  s.sleeper_pct.push_back(run_time_percent(r.sleeper));
  s.waits_per_pose.push_back(static_cast<double>(r.switches1.waits - r.switches0.waits) / r.poses);
  s.preempted_per_pose.push_back(
      static_cast<double>(r.switches1.preempted - r.switches0.preempted) / r.poses);
}

void measure_traced(const TracedRun& r, Samples& out) {
  if (out.scales.size() <= r.scale) out.scales.resize(r.scale + 1);
  Samples::Scale& s = out.scales[r.scale];
  // The traced window is a plain pause, which can overrun, so the poses come from its measured
  // length and not from the configured one.
  const double poses = poses_in(r.seconds);
  s.empty_reads_per_pose = static_cast<double>(r.empty_reads) / poses;
  s.calls_per_pose = static_cast<double>(r.calls) / poses;
}

// Each deadline is the last one plus a pose time, so one late wake does not shift those after it.
// The cap on n matches the space the constructor reserved, so push_back does not reallocate. stop_
// is read only between sleeps, so the destructor's join can take about a pose time.
void ReferenceSleeper::run() {
  std::int64_t deadline = mono_ns();
  for (std::size_t n = 0; n < capacity && !stop_; ++n) {
    deadline += to_ns(std::chrono::duration_cast<milliseconds>(platform::pose_time));
    const timespec at{static_cast<time_t>(deadline / 1000000000), deadline % 1000000000};
    // A signal can end the sleep early; the deadline is absolute, so sleeping again to the same
    // moment adds no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    late_ms_.push_back(static_cast<double>(mono_ns() - deadline) / ns_per_ms);
  }
}

}  // namespace bench_program
