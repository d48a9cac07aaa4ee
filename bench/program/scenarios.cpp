#include "scenarios.h"

#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "analysis.h"
#include "platform/device.h"
#include "platform/framebuffer.h"
#include "platform/screen_fit.h"
#include "xsession/proc.h"

namespace bench_program {
namespace {

// Limits on every wait for the programs; generous, they cost nothing when met.
constexpr milliseconds appear_timeout{15000};
constexpr milliseconds exit_timeout{10000};
constexpr milliseconds window_poll{5};
constexpr milliseconds figure_poll{2};

// Pauses between keys, long enough for the command's frame to be shown.
constexpr milliseconds settle{300};
constexpr milliseconds after_stop{400};
constexpr milliseconds walking_starts{500};

// The box around the standing figure's head on the 640x480 screen (radius 35 at
// (320, 200)), where the first white pixels appear.
constexpr int head_left = 280, head_top = 160, head_size = 80;

void pause(milliseconds time) {
  std::this_thread::sleep_for(time);
}

std::int64_t to_ns(milliseconds m) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(m).count();
}

[[noreturn]] void failed(const std::string& what, xsession::Child& child,
                         const fs::path& stderr_log) {
  std::ifstream in(stderr_log);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string how = child.running() ? "still running" : child.exit()->describe();
  throw std::runtime_error(what + " (" + how + "); its standard error:\n" + err);
}

Started start(const xsession::XServer& x, Screen& screen, const std::vector<std::string>& argv,
              const fs::path& stderr_log) {
  xsession::Fd err(::open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!err) throw std::runtime_error("cannot create " + stderr_log.string());
  xsession::SpawnOptions options;
  options.argv = argv;
  options.env = x.client_env();
  options.stderr_fd = err.get();
  Started s;
  s.spawned = mono_ns();
  s.child = std::make_unique<xsession::Child>(options);
  const std::int64_t deadline = s.spawned + to_ns(appear_timeout);
  while ((s.window = screen.find_window()) == 0) {
    if (!s.child->running())
      failed(argv[0] + " ended before showing its window", *s.child, stderr_log);
    if (mono_ns() > deadline) failed(argv[0] + " showed no window", *s.child, stderr_log);
    pause(window_poll);
  }
  while (!screen.figure_visible(s.window)) {
    if (!s.child->running())
      failed(argv[0] + " ended before showing the figure", *s.child, stderr_log);
    if (mono_ns() > deadline) failed(argv[0] + " showed no figure", *s.child, stderr_log);
    pause(figure_poll);
  }
  s.seen = mono_ns();
  screen.focus(s.window);
  return s;
}

void quit(Screen& screen, Started& s, const fs::path& stderr_log) {
  screen.press('q');
  const auto exit = s.child->wait(exit_timeout);
  if (!exit) failed("the program did not quit on 'q'", *s.child, stderr_log);
  if (!exit->exited() || exit->code() != 0) failed("the program failed", *s.child, stderr_log);
  // The server drops the window once it sees the client gone; until then the next run
  // could take it for its own.
  const std::int64_t deadline = mono_ns() + to_ns(exit_timeout);
  while (screen.find_window() != 0) {
    if (mono_ns() > deadline) throw std::runtime_error("the program's window outlived it");
    pause(window_poll);
  }
}

// How long a stop takes depends on where in its step the walk is when the key comes:
// up to the rest of one pose's hold and all of the next. The walks are made longer by
// steps of this much, so that the stops fall evenly over the two poses of a step.
milliseconds stop_phase(int walk, int walks) {
  const auto step = std::chrono::duration_cast<milliseconds>(2 * platform::pose_time);
  return step * walk / std::max(walks, 1);
}

CpuWindow cpu_window_start(pid_t pid) {
  CpuWindow w;
  w.cpu0 = xsession::proc::cpu_seconds(pid);
  w.run_time0 = xsession::proc::run_time_seconds(pid);
  return w;
}

void cpu_window_end(pid_t pid, CpuWindow& w) {
  w.cpu1 = xsession::proc::cpu_seconds(pid);
  w.run_time1 = xsession::proc::run_time_seconds(pid);
}

// The context switches of every thread of the process so far.
Switches context_switches(pid_t pid) {
  Switches total;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      const auto count = [&] { return std::stol(line.substr(line.find(':') + 1)); };
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.waits += count();
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total.preempted += count();
    }
  }
  return total;
}

}  // namespace

xsession::Window Screen::find_window() {
  const std::vector<xsession::Window> found = client_.find_windows("stickwalk");
  return found.empty() ? 0 : found.front();
}

bool Screen::figure_visible(xsession::Window window) {
  const xsession::WindowGeometry g = client_.geometry(window);
  const platform::screen_fit::Rect r = platform::screen_fit::place(g.width, g.height);
  if (r.w <= 0 || r.h <= 0) return false;
  const int x = r.x + head_left * r.w / platform::Framebuffer::width;
  const int y = r.y + head_top * r.h / platform::Framebuffer::height;
  const int w = head_size * r.w / platform::Framebuffer::width;
  const int h = head_size * r.h / platform::Framebuffer::height;
  const xsession::Image image = client_.capture(window, x, y, w, h);
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    if (image.rgb[i] == 255 && image.rgb[i + 1] == 255 && image.rgb[i + 2] == 255) return true;
  }
  return false;
}

std::int64_t Screen::press(char key) {
  const auto sent = client_.tap(std::string(1, key));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count();
}

TimedRun run_timed(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                   const Config& config) {
  const fs::path log_path = dir / ("timed-" + std::to_string(run) + ".log");
  const fs::path err_path = dir / ("timed-" + std::to_string(run) + ".err");
  Started s = start(x, screen, {TIMED_BIN, log_path.string()}, err_path);
  TimedRun r;
  r.spawned = s.spawned;
  r.seen = s.seen;
  pause(settle);

  for (int i = 0; i < config.turns_per_run; ++i) {
    r.turns.push_back(screen.press('t'));
    pause(settle);
  }
  for (int i = 0; i < config.walks_per_run; ++i) {
    const std::int64_t go = screen.press('w');
    const int walk = run * config.walks_per_run + i;
    pause(config.walk_time + stop_phase(walk, config.timed_runs * config.walks_per_run));
    r.walks.push_back({go, screen.press('s')});
    pause(after_stop);
  }
  quit(screen, s, err_path);

  std::string error;
  if (!read_log(log_path, r.log, error)) throw std::runtime_error(error);
  return r;
}

namespace {

// With `idle` false, the walk starts as soon as the figure stands.
CpuRun cpu_run(const xsession::XServer& x, Screen& screen, const std::vector<std::string>& argv,
               const fs::path& err_path, const Config& config, bool idle = true) {
  Started s = start(x, screen, argv, err_path);
  CpuRun r;
  r.spawned = s.spawned;
  r.seen = s.seen;
  const pid_t pid = s.child->pid();
  pause(settle);

  if (idle) {
    r.idle = cpu_window_start(pid);
    r.idle.t0 = mono_ns();
    pause(config.cpu_time);
    cpu_window_end(pid, r.idle);
    r.idle.t1 = mono_ns();
  }

  screen.press('w');
  pause(walking_starts);
  r.walking = cpu_window_start(pid);
  r.server_walking = cpu_window_start(x.pid());
  r.walking.t0 = r.server_walking.t0 = mono_ns();
  pause(config.cpu_time);
  cpu_window_end(pid, r.walking);
  cpu_window_end(x.pid(), r.server_walking);
  r.walking.t1 = r.server_walking.t1 = mono_ns();

  r.peak_kib = xsession::proc::peak_memory_kib(pid);
  quit(screen, s, err_path);
  return r;
}

}  // namespace

CpuRun run_cpu(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
               const Config& config) {
  const fs::path err_path = dir / ("stickwalk-" + std::to_string(run) + ".err");
  return cpu_run(x, screen, {STICKWALK_PROGRAM}, err_path, config);
}

RecordRun run_recording(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                        const Config& config) {
  const fs::path err_path = dir / ("recording-" + std::to_string(run) + ".err");
  const fs::path gif = dir / ("recording-" + std::to_string(run) + ".gif");
  RecordRun r;
  // The recording holds the start-up screen and then the walk alone.
  r.cpu =
      cpu_run(x, screen, {STICKWALK_PROGRAM, "--record", gif.string()}, err_path, config, false);
  r.gif_bytes = fs::file_size(gif);
  fs::remove(gif);
  return r;
}

const std::vector<WindowScale>& window_scales() {
  static const std::vector<WindowScale> scales = {
      {"scale 1", {"--scale", "1"}},
      {"scale 2 (the default here)", {"--scale", "2"}},
      {"fit (1440×1080)", {"--scale", "fit"}},
  };
  return scales;
}

ScaleRun run_scale(const xsession::XServer& x, Screen& screen, const fs::path& dir, int run,
                   std::size_t scale, const Config& config) {
  const fs::path err_path =
      dir / ("scale-" + std::to_string(scale) + "-" + std::to_string(run) + ".err");
  std::vector<std::string> argv = {STICKWALK_PROGRAM};
  const std::vector<std::string>& args = window_scales().at(scale).args;
  argv.insert(argv.end(), args.begin(), args.end());
  Started s = start(x, screen, argv, err_path);
  xsession::SpawnOptions sleeper_options;
  sleeper_options.argv = {SLEEPER_BIN};
  xsession::Child sleeper(sleeper_options);
  const pid_t pid = s.child->pid();
  pause(settle);

  screen.press('w');
  pause(walking_starts);
  ScaleRun r;
  r.scale = scale;
  // The switches are counted over a whole number of pose times, read first and last,
  // so that the window holds each of the walk's waits as many times as it has poses
  // (a longer one could take in one of the next pose's too).
  r.switches0 = context_switches(pid);
  const auto from = std::chrono::steady_clock::now();
  r.program = cpu_window_start(pid);
  r.server = cpu_window_start(x.pid());
  r.sleeper = cpu_window_start(sleeper.pid());
  r.program.t0 = r.server.t0 = r.sleeper.t0 = mono_ns();
  std::this_thread::sleep_until(from + config.scale_time);
  r.switches1 = context_switches(pid);
  cpu_window_end(pid, r.program);
  cpu_window_end(x.pid(), r.server);
  cpu_window_end(sleeper.pid(), r.sleeper);
  r.program.t1 = r.server.t1 = r.sleeper.t1 = mono_ns();
  r.poses = std::chrono::duration<double>(config.scale_time) / platform::pose_time;
  quit(screen, s, err_path);
  return r;
}

bool strace_available() {
  try {
    xsession::find_program("strace");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

double realtime_seconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

TracedRun run_traced(const xsession::XServer& x, Screen& screen, const fs::path& dir,
                     std::size_t scale, const Config& config) {
  const std::string name = "traced-" + std::to_string(scale);
  const fs::path err_path = dir / (name + ".err");
  const fs::path calls = dir / (name + ".strace");
  // strace starts the program rather than attaching to it, which a kernel that lets a
  // process trace only its own descendants (Yama's ptrace_scope 1) allows too; every
  // call is logged with its time, and the walk's window is counted afterwards.
  std::vector<std::string> argv = {xsession::find_program("strace"),
                                   "-f",
                                   "-ttt",
                                   "-o",
                                   calls.string(),
                                   "--",
                                   STICKWALK_PROGRAM};
  const std::vector<std::string>& args = window_scales().at(scale).args;
  argv.insert(argv.end(), args.begin(), args.end());
  Started s = start(x, screen, argv, err_path);
  pause(settle);
  screen.press('w');
  pause(walking_starts);

  TracedRun r;
  r.scale = scale;
  const double t0 = realtime_seconds();
  pause(config.scale_time);
  const double t1 = realtime_seconds();
  r.seconds = t1 - t0;
  quit(screen, s, err_path);

  std::ifstream in(calls);
  if (!in) throw std::runtime_error("strace left no log in " + calls.string());
  const CallCounts counts = count_calls(in, t0, t1);
  r.calls = counts.calls;
  r.empty_reads = counts.empty_reads;
  if (r.calls == 0)
    throw std::runtime_error("strace logged no calls of the walk in " + calls.string());
  return r;
}

}  // namespace bench_program
