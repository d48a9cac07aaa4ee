// stickwalk-bench-program: the whole program in a private X server, measured as a
// person would meet it. CPU use idle and walking, and peak memory, of the real
// stickwalk; pose holds, key-to-frame times and start-up from stickwalk-timed, which
// logs when each frame was shown. Keys go in through XTest, timed on the same clock.
//
//   stickwalk-bench-program [--rows] [--quick] [--keep]
//
// --rows prints name<TAB>measured<TAB>target<TAB>verdict lines; --quick uses short
// intervals and one run of each kind; --keep leaves the logs of the run in its work
// directory (named on standard error). Missed targets are reported, never an error.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "app/program.h"
#include "frame_log.h"
#include "platform/device.h"
#include "platform/trace.h"
#include "process.h"
#include "xclient.h"
#include "xserver.h"

namespace bench_program {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr double ns_per_ms = 1e6;
constexpr double pose_ms = std::chrono::duration<double, std::milli>(platform::pose_time).count();

// Limits on every wait for the programs; generous, they cost nothing when met.
constexpr milliseconds appear_timeout{15000};
constexpr milliseconds exit_timeout{10000};
constexpr milliseconds window_poll{5};
constexpr milliseconds figure_poll{2};

struct Config {
  int timed_runs;          // start-ups of stickwalk-timed
  int turns_per_run;       // 't' presses while standing, each run
  int walks_per_run;       // walks stopped with 's', each run
  milliseconds walk_time;  // how long each of those walks goes on, at least
  int cpu_runs;            // runs of stickwalk for CPU and memory
  milliseconds cpu_time;   // each CPU window, idle and walking
};

constexpr Config full_config{5, 3, 3, milliseconds(3000), 3, milliseconds(10000)};
constexpr Config quick_config{1, 1, 1, milliseconds(1500), 1, milliseconds(2000)};

// Pauses between keys, long enough for the command's frame to be shown.
constexpr milliseconds settle{300};
constexpr milliseconds after_stop{400};
constexpr milliseconds walking_starts{500};

void pause(milliseconds time) {
  std::this_thread::sleep_for(time);
}

std::int64_t to_ns(milliseconds m) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(m).count();
}

// ---- What the screens should hold ---------------------------------------------------

// Hands out the keys one at a time, whenever the program waits for one.
class Keys final : public platform::KeyScript {
 public:
  explicit Keys(std::string keys) : keys_(std::move(keys)) {}
  void before_kbhit(unsigned long, platform::KeyBuffer&) override {}
  void on_wait(unsigned long, platform::KeyBuffer& buffer) override {
    if (next_ == keys_.size()) throw std::runtime_error("expected frames: keys used up");
    buffer.push_char(static_cast<std::uint8_t>(keys_[next_++]));
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// The frames the window shows while waiting for keys, from the program's own code on
// the trace device: the standing figure at start (facing right), then after each 't'.
struct Expected {
  std::uint64_t facing_right = 0;
  std::uint64_t facing_left = 0;
};

Expected expected_frames() {
  std::vector<std::uint64_t> hashes;
  Keys keys("tq");
  platform::TraceDevice device(nullptr, &keys);
  device.on_frame([&](const platform::Framebuffer& f) { hashes.push_back(digest(f).hash); });
  platform::install_device(&device);
  app::run();
  platform::install_device(nullptr);
  if (hashes.size() != 2) throw std::runtime_error("expected frames: not two frames shown");
  return {hashes[0], hashes[1]};
}

// ---- Processes ----------------------------------------------------------------------

struct Cpu {
  double seconds = 0;  // user + system, in clock ticks' resolution
  double exact = 0;    // run time of the live threads, from the scheduler's ns clock
};

// The scheduler's run time of each thread, summed; finer than clock ticks, which at
// 100 a second cannot tell 0.1 % from 0.4 % over a few seconds.
double run_time_of(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// utime + stime of the whole process, every thread included.
Cpu cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may hold spaces; the fields after it do not.
  const auto close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("cannot read /proc/PID/stat");
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Field 3 (state) comes first; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return {static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK)),
          run_time_of(pid)};
}

// Peak resident set size in kB (VmHWM).
long peak_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no VmHWM in /proc/PID/status");
}

// The X server is a child of ours that the harness does not name; find it by its parent.
pid_t child_named(const std::string& name) {
  const pid_t self = getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && text.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
  }
  return -1;
}

// A program started in the X server and watched until its first figure is on view.
struct Started {
  std::unique_ptr<e2e::Child> child;
  std::int64_t spawned = 0;  // just before fork
  XWindow window = 0;
  std::int64_t seen = 0;  // the first screenshot with the figure in it
};

[[noreturn]] void failed(const std::string& what, e2e::Child& child, const fs::path& stderr_log) {
  std::ifstream in(stderr_log);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string how = child.running() ? "still running" : child.exit()->describe();
  throw std::runtime_error(what + " (" + how + "); its standard error:\n" + err);
}

Started start(const e2e::XServer& x, XClient& client, const std::vector<std::string>& argv,
              const fs::path& stderr_log) {
  e2e::Fd err(::open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!err) throw std::runtime_error("cannot create " + stderr_log.string());
  e2e::SpawnOptions options;
  options.argv = argv;
  options.env = x.client_env();
  options.stderr_fd = err.get();
  Started s;
  s.spawned = mono_ns();
  s.child = std::make_unique<e2e::Child>(options);
  const std::int64_t deadline = s.spawned + to_ns(appear_timeout);
  while ((s.window = client.find_window()) == 0) {
    if (!s.child->running())
      failed(argv[0] + " ended before showing its window", *s.child, stderr_log);
    if (mono_ns() > deadline) failed(argv[0] + " showed no window", *s.child, stderr_log);
    pause(window_poll);
  }
  while (!client.figure_visible(s.window)) {
    if (!s.child->running())
      failed(argv[0] + " ended before showing the figure", *s.child, stderr_log);
    if (mono_ns() > deadline) failed(argv[0] + " showed no figure", *s.child, stderr_log);
    pause(figure_poll);
  }
  s.seen = mono_ns();
  client.focus(s.window);
  return s;
}

void quit(XClient& client, Started& s, const fs::path& stderr_log) {
  client.press('q');
  const auto exit = s.child->wait(exit_timeout);
  if (!exit) failed("the program did not quit on 'q'", *s.child, stderr_log);
  if (!exit->exited() || exit->code() != 0) failed("the program failed", *s.child, stderr_log);
  // The server drops the window once it sees the client gone; until then the next run
  // could take it for its own.
  const std::int64_t deadline = mono_ns() + to_ns(exit_timeout);
  while (client.find_window() != 0) {
    if (mono_ns() > deadline) throw std::runtime_error("the program's window outlived it");
    pause(window_poll);
  }
}

// ---- The measurements ---------------------------------------------------------------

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
};

// How long a stop takes depends on where in its step the walk is when the key comes:
// up to the rest of one pose's hold and all of the next. The walks are made longer by
// steps of this much, so that the stops fall evenly over the two poses of a step.
milliseconds stop_phase(int walk, int walks) {
  const auto step = std::chrono::duration_cast<milliseconds>(2 * platform::pose_time);
  return step * walk / std::max(walks, 1);
}

void timed_run(const e2e::XServer& x, XClient& client, const fs::path& dir, int run,
               const Config& config, const Expected& expected, Samples& out) {
  const fs::path log_path = dir / ("timed-" + std::to_string(run) + ".log");
  const fs::path err_path = dir / ("timed-" + std::to_string(run) + ".err");
  Started s = start(x, client, {TIMED_BIN, log_path.string()}, err_path);
  pause(settle);

  std::vector<std::int64_t> turns;
  for (int i = 0; i < config.turns_per_run; ++i) {
    turns.push_back(client.press('t'));
    pause(settle);
  }
  struct Walk {
    std::int64_t go, stop;
  };
  std::vector<Walk> walks;
  for (int i = 0; i < config.walks_per_run; ++i) {
    const std::int64_t go = client.press('w');
    const int walk = run * config.walks_per_run + i;
    pause(config.walk_time + stop_phase(walk, config.timed_runs * config.walks_per_run));
    walks.push_back({go, client.press('s')});
    pause(after_stop);
  }
  quit(client, s, err_path);

  std::vector<Event> log;
  std::string error;
  if (!read_log(log_path, log, error)) throw std::runtime_error(error);

  const long first = first_figure(log);
  if (first < 0) throw std::runtime_error("stickwalk-timed: no frame with the figure");
  if (log[first].value != expected.facing_right) {
    throw std::runtime_error("stickwalk-timed: the first figure is not the standing one");
  }
  out.startup_ms.push_back(static_cast<double>(log[first].t1 - s.spawned) / ns_per_ms);
  out.present_to_seen_ms.push_back(static_cast<double>(s.seen - log[first].t1) / ns_per_ms);
  for (const Event& e : log) {
    if (e.kind == Kind::opened) {
      out.window_ms.push_back(static_cast<double>(e.t1 - s.spawned) / ns_per_ms);
      break;
    }
  }

  for (std::size_t i = 0; i < turns.size(); ++i) {
    const long frame = idle_frame_after(log, turns[i]);
    if (frame < 0) throw std::runtime_error("no frame after 't'");
    const std::uint64_t want = i % 2 == 0 ? expected.facing_left : expected.facing_right;
    if (log[frame].value != want) throw std::runtime_error("the frame after 't' is not turned");
    out.turn_ms.push_back(static_cast<double>(log[frame].t1 - turns[i]) / ns_per_ms);
    for (long k = frame; k >= 0; --k) {
      if (log[k].kind == Kind::key && log[k].t0 > turns[i]) {
        out.turn_in_program_ms.push_back(static_cast<double>(log[frame].t1 - log[k].t0) /
                                         ns_per_ms);
        break;
      }
    }
  }

  for (const Walk& w : walks) {
    const long frame = idle_frame_after(log, w.stop);
    // The figure may stop partly or wholly past an edge, so the frame need not show it.
    if (frame < 0) throw std::runtime_error("no standing figure after 's'");
    out.stop_ms.push_back(static_cast<double>(log[frame].t1 - w.stop) / ns_per_ms);
    for (std::int64_t h : walk_holds(log, w.go, w.stop)) {
      out.hold_ms.push_back(static_cast<double>(h) / ns_per_ms);
    }
    for (std::int64_t h : walk_holds(log, w.go, w.stop, &Event::t0)) {
      out.hold_start_ms.push_back(static_cast<double>(h) / ns_per_ms);
    }
    for (long i = 0; i < frame; ++i) {
      if (log[i].t0 <= w.go) continue;
      if (log[i].kind == Kind::present) {
        out.present_ms.push_back(static_cast<double>(log[i].t1 - log[i].t0) / ns_per_ms);
      } else if (log[i].kind == Kind::waited) {
        out.wake_late_ms.push_back(static_cast<double>(log[i].t1 - log[i].t0) / ns_per_ms);
      }
    }
  }
}

// Percent of one core used between two readings.
double percent(double before, double after, std::int64_t from, std::int64_t to) {
  return 100.0 * (after - before) / (static_cast<double>(to - from) / 1e9);
}

void cpu_run(const e2e::XServer& x, XClient& client, pid_t server, const fs::path& dir, int run,
             const Config& config, Samples& out) {
  const fs::path err_path = dir / ("stickwalk-" + std::to_string(run) + ".err");
  Started s = start(x, client, {STICKWALK_PROGRAM}, err_path);
  out.startup_seen_ms.push_back(static_cast<double>(s.seen - s.spawned) / ns_per_ms);
  const pid_t pid = s.child->pid();
  pause(settle);

  Cpu c0 = cpu_of(pid);
  std::int64_t t0 = mono_ns();
  pause(config.cpu_time);
  Cpu c1 = cpu_of(pid);
  std::int64_t t1 = mono_ns();
  out.idle_cpu_pct.push_back(percent(c0.seconds, c1.seconds, t0, t1));
  out.idle_cpu_exact_pct.push_back(percent(c0.exact, c1.exact, t0, t1));

  client.press('w');
  pause(walking_starts);
  c0 = cpu_of(pid);
  const Cpu x0 = server > 0 ? cpu_of(server) : Cpu{};
  t0 = mono_ns();
  pause(config.cpu_time);
  c1 = cpu_of(pid);
  const Cpu x1 = server > 0 ? cpu_of(server) : Cpu{};
  t1 = mono_ns();
  out.walk_cpu_pct.push_back(percent(c0.seconds, c1.seconds, t0, t1));
  out.walk_cpu_exact_pct.push_back(percent(c0.exact, c1.exact, t0, t1));
  if (server > 0) out.walk_server_cpu_pct.push_back(percent(x0.exact, x1.exact, t0, t1));

  // Bytes, as the target counts them: kB here are 1024 bytes.
  out.peak_rss_mb.push_back(static_cast<double>(peak_rss_kb(pid)) * 1024.0 / 1e6);
  quit(client, s, err_path);
}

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

  void run() {
    std::int64_t deadline = mono_ns();
    for (std::size_t n = 0; n < capacity && !stop_; ++n) {
      deadline += to_ns(std::chrono::duration_cast<milliseconds>(platform::pose_time));
      const timespec at{static_cast<time_t>(deadline / 1000000000), deadline % 1000000000};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      late_ms_.push_back(static_cast<double>(mono_ns() - deadline) / ns_per_ms);
    }
  }

  std::vector<double>& late_ms_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- Reporting ----------------------------------------------------------------------

struct Row {
  std::string name, measured, target, verdict;
};

std::string fixed(double v, int decimals, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
  return buf;
}

const char* verdict(bool met) {
  return met ? "met" : "missed";
}

std::string seconds_label(milliseconds m) {
  return fixed(static_cast<double>(m.count()) / 1000.0, 0, "s");
}

std::vector<Row> rows(const Samples& s, const Config& c) {
  std::vector<Row> r;
  const std::string n = "whole program: ";
  const double idle = median(s.idle_cpu_pct), walking = median(s.walk_cpu_pct);
  const std::string window = std::to_string(c.cpu_runs) + " × " + seconds_label(c.cpu_time);
  r.push_back({n + "CPU idle in getch (median of " + window + ")", fixed(idle, 2, "%"),
               "≤ 0.5 % of a core", verdict(idle <= 0.5)});
  r.push_back({n + "CPU walking (median of " + window + ")", fixed(walking, 2, "%"),
               "≤ 5 % of a core", verdict(walking <= 5.0)});
  r.push_back({n + "CPU idle, from the threads' run time",
               fixed(median(s.idle_cpu_exact_pct), 3, "%"), "-", "info"});
  r.push_back({n + "CPU walking, from the threads' run time",
               fixed(median(s.walk_cpu_exact_pct), 3, "%"), "-", "info"});
  if (!s.walk_server_cpu_pct.empty()) {
    r.push_back({n + "X server CPU while it walks", fixed(median(s.walk_server_cpu_pct), 2, "%"),
                 "-", "info"});
  }

  const double hold = median(s.hold_ms);
  const auto off_pose_time = [](const std::vector<double>& holds) {
    std::vector<double> off;
    for (double h : holds) off.push_back(std::fabs(h - pose_ms));
    return percentile(off, 99.0);
  };
  const double off99 = off_pose_time(s.hold_ms);
  const std::string holds = " (" + std::to_string(s.hold_ms.size()) + " holds)";
  r.push_back({n + "pose hold, median" + holds, fixed(hold, 2, "ms"),
               fixed(pose_ms, 0, "ms") + " ± 1 ms", verdict(std::fabs(hold - pose_ms) <= 1.0)});
  r.push_back({n + "pose hold, 99th percentile off the pose time", fixed(off99, 2, "ms"), "≤ 3 ms",
               verdict(off99 <= 3.0)});
  // Present to present from the start of each call: the pacing alone, without the
  // spread of the present's own time.
  r.push_back({n + "pose hold from present start, 99th percentile off",
               fixed(off_pose_time(s.hold_start_ms), 2, "ms"), "-", "info"});
  if (!s.wake_late_ms.empty()) {
    r.push_back({n + "hold's timed wait, return past its deadline, median / p99",
                 fixed(median(s.wake_late_ms), 2, "") + "/ " +
                     fixed(percentile(s.wake_late_ms, 99), 2, "ms"),
                 "-", "info"});
    r.push_back({n + "machine: a plain sleep to a deadline, late by median / p99",
                 fixed(median(s.machine_late_ms), 2, "") + "/ " +
                     fixed(percentile(s.machine_late_ms, 99), 2, "ms"),
                 "-", "info"});
  }
  if (!s.present_ms.empty()) {
    r.push_back(
        {n + "present() while walking, median", fixed(median(s.present_ms), 2, "ms"), "-", "info"});
  }

  const double turn = median(s.turn_ms), stop = median(s.stop_ms);
  const double stop_worst = percentile(s.stop_ms, 100);
  const double stop_target = 2 * pose_ms + 20;
  r.push_back({n + "'t' standing to turned figure, median of " + std::to_string(s.turn_ms.size()),
               fixed(turn, 1, "ms"), "≤ 20 ms", verdict(turn <= 20.0)});
  r.push_back({n + "'t' standing to turned figure, worst",
               fixed(percentile(s.turn_ms, 100), 1, "ms"), "-", "info"});
  if (!s.turn_in_program_ms.empty()) {
    r.push_back({n + "'t' in the key buffer to turned figure, median",
                 fixed(median(s.turn_in_program_ms), 1, "ms"), "-", "info"});
  }
  // A stop waits for the step in progress, so its time depends on the moment of the
  // key; the keys are spread over a step and the bound must hold for the worst of them.
  r.push_back({n + "'s' walking to standing figure, worst of " + std::to_string(s.stop_ms.size()),
               fixed(stop_worst, 1, "ms"), "≤ " + fixed(stop_target, 0, "ms"),
               verdict(stop_worst <= stop_target)});
  r.push_back({n + "'s' walking to standing figure, median", fixed(stop, 1, "ms"), "-", "info"});

  const double startup = median(s.startup_ms) / 1000.0;
  r.push_back(
      {n + "start-up to first figure presented, median of " + std::to_string(s.startup_ms.size()),
       fixed(startup, 3, "s"), "≤ 1.15 s", verdict(startup <= 1.15)});
  r.push_back({n + "start-up to window open, median", fixed(median(s.window_ms) / 1000.0, 3, "s"),
               "-", "info"});
  r.push_back({n + "start-up to figure seen in a screenshot, median",
               fixed(median(s.startup_seen_ms) / 1000.0, 3, "s"), "-", "info"});
  r.push_back({n + "first figure presented to seen in a screenshot, median",
               fixed(median(s.present_to_seen_ms), 1, "ms"), "-", "info"});

  const double rss = median(s.peak_rss_mb);
  r.push_back({n + "peak resident memory (VmHWM), median", fixed(rss, 1, "MB"), "≤ 40 MB",
               verdict(rss <= 40.0)});
  return r;
}

void print_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    std::printf("%s\t%s\t%s\t%s\n", r.name.c_str(), r.measured.c_str(), r.target.c_str(),
                r.verdict.c_str());
  }
}

// Characters on the terminal, for UTF-8 text: continuation bytes take no column.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
  const std::size_t used = columns(text);
  const std::string fill(used < width ? width - used : 0, ' ');
  return right ? fill + text : text + fill;
}

void print_samples(const char* name, const std::vector<double>& v, const char* unit) {
  std::printf("  %-34s", name);
  for (double x : v) std::printf(" %.2f", x);
  std::printf(" %s\n", unit);
}

void print_report(const std::vector<Row>& rows, const Samples& s, const Config& c) {
  std::printf(
      "stickwalk under Xvfb: %d timed run(s), %d CPU run(s) of %lld s idle + %lld s walking\n\n",
      c.timed_runs, c.cpu_runs, static_cast<long long>(c.cpu_time.count() / 1000),
      static_cast<long long>(c.cpu_time.count() / 1000));
  std::size_t width = 0;
  for (const Row& r : rows) width = std::max(width, columns(r.name));
  for (const Row& r : rows) {
    std::printf("%s  %s  %s %s\n", padded(r.name, width).c_str(),
                padded(r.measured, 14, true).c_str(), padded(r.target, 20).c_str(),
                r.verdict.c_str());
  }
  std::printf("\nSamples:\n");
  print_samples("CPU idle", s.idle_cpu_pct, "%");
  print_samples("CPU walking", s.walk_cpu_pct, "%");
  print_samples("CPU idle, run time", s.idle_cpu_exact_pct, "%");
  print_samples("CPU walking, run time", s.walk_cpu_exact_pct, "%");
  print_samples("X server CPU walking", s.walk_server_cpu_pct, "%");
  print_samples("'t' to turned figure", s.turn_ms, "ms");
  print_samples("'s' to standing figure", s.stop_ms, "ms");
  print_samples("start-up, presented", s.startup_ms, "ms");
  print_samples("start-up, screenshot", s.startup_seen_ms, "ms");
  print_samples("first present to screenshot", s.present_to_seen_ms, "ms");
  print_samples("peak RSS", s.peak_rss_mb, "MB");
  const auto spread = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-34s p1 %.2f, p50 %.2f, p99 %.2f, max %.2f ms\n", name, percentile(v, 1),
                median(v), percentile(v, 99), percentile(v, 100));
  };
  spread("pose holds", s.hold_ms);
  spread("pose holds, present start", s.hold_start_ms);
  spread("present() while walking", s.present_ms);
  spread("timed wait past its deadline", s.wake_late_ms);
  spread("plain sleep past its deadline", s.machine_late_ms);
}

int usage() {
  std::fprintf(stderr, "usage: stickwalk-bench-program [--rows] [--quick] [--keep]\n");
  return 2;
}

int bench(int argc, char** argv) {
  bool want_rows = false, quick = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      want_rows = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      return usage();
    }
  }
  const Config& config = quick ? quick_config : full_config;
  const Expected expected = expected_frames();

  char dir_template[] = "/tmp/stickwalk-bench-program-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("cannot make a work directory");
  const fs::path dir = dir_template;
  // The work directory is kept when a run fails, for its logs.
  Samples samples;
  {
    e2e::XServer x((dir / "xvfb.log").string());
    XClient client(x.display());
    const pid_t server = child_named("Xvfb");
    {
      ReferenceSleeper sleeper(samples.machine_late_ms);
      for (int i = 0; i < config.timed_runs; ++i) {
        timed_run(x, client, dir, i, config, expected, samples);
      }
    }
    for (int i = 0; i < config.cpu_runs; ++i) cpu_run(x, client, server, dir, i, config, samples);
  }
  if (keep) {
    std::fprintf(stderr, "stickwalk-bench-program: logs kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }

  const std::vector<Row> table = rows(samples, config);
  if (want_rows) {
    print_rows(table);
  } else {
    print_report(table, samples, config);
  }
  return 0;
}

}  // namespace
}  // namespace bench_program

int main(int argc, char** argv) {
  try {
    return bench_program::bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stickwalk-bench-program: %s\n", e.what());
    return 1;
  }
}
