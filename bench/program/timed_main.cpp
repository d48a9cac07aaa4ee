// stickwalk-timed: the program exactly as stickwalk runs it, on the same window device,
// with a decorator in between that notes when each frame was shown (and what was on
// it), when getch starts to wait and when a key turns up. The log is kept in memory,
// reserved before the program starts, and written out when it ends:
//
//   stickwalk-timed [LOG]      LOG, or else $STICKWALK_TIMING_LOG, or else no log
//
// A benchmark tool only; the program a user runs has no such hook.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"
#include "backends/window/sdl_device.h"
#include "frame_log.h"
#include "platform/device.h"

namespace bench_program {
namespace {

// Far more than a benchmark run produces (ten frames a second, a few keys).
constexpr std::size_t log_capacity = 1 << 16;

class EventLog {
 public:
  EventLog() { events_.reserve(log_capacity); }

  void add(const Event& e) {
    if (events_.size() < log_capacity) {
      events_.push_back(e);
    } else {
      ++dropped_;
    }
  }

  bool write(const std::string& path) const {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    for (const Event& e : events_) write_event(out, e);
    const bool ok = std::fclose(out) == 0;
    if (dropped_ != 0) std::fprintf(stderr, "stickwalk-timed: %lu events not logged\n", dropped_);
    return ok;
  }

 private:
  std::vector<Event> events_;
  unsigned long dropped_ = 0;
};

// Forwards every call to the window device and logs around it.
class TimedDevice final : public platform::Device {
 public:
  TimedDevice(platform::Device& inner, EventLog& log) : inner_(inner), log_(log) {}

  bool open(std::string& reason) override {
    Event e{.kind = Kind::opened, .t0 = mono_ns()};
    const bool ok = inner_.open(reason);
    e.t1 = mono_ns();
    e.value = ok ? 1 : 0;
    log_.add(e);
    return ok;
  }
  void close() override {
    inner_.close();
    log_.add({.kind = Kind::closed, .t0 = mono_ns()});
  }

  void present(const platform::Framebuffer& frame, platform::Rect changed) override {
    Event e{.kind = Kind::present, .t0 = mono_ns()};
    inner_.present(frame, changed);
    e.t1 = mono_ns();
    // After the timestamp: the hash costs the program a little time, not the frame.
    const FrameDigest d = digest(frame);
    e.value = d.hash;
    e.figure = d.figure;
    log_.add(e);
  }

  platform::Time now() override { return inner_.now(); }

  void wait_until(platform::Time deadline, platform::KeyBuffer& keys) override {
    const bool had = keys.ready();
    inner_.wait_until(deadline, keys);
    // The device's clock is the steady clock, which is CLOCK_MONOTONIC here.
    log_.add({.kind = Kind::waited, .t0 = deadline.count(), .t1 = mono_ns()});
    note_key(had, keys, Via::wait_until);
  }
  void poll(platform::KeyBuffer& keys) override {
    const bool had = keys.ready();
    inner_.poll(keys);
    note_key(had, keys, Via::poll);
  }
  void wait_key(platform::KeyBuffer& keys) override {
    log_.add({.kind = Kind::key_wait, .t0 = mono_ns()});
    const bool had = keys.ready();
    inner_.wait_key(keys);
    note_key(had, keys, Via::wait_key);
  }

 private:
  void note_key(bool had, const platform::KeyBuffer& keys, Via via) {
    if (!had && keys.ready()) log_.add({.kind = Kind::key, .via = via, .t0 = mono_ns()});
  }

  platform::Device& inner_;
  EventLog& log_;
};

}  // namespace
}  // namespace bench_program

int main(int argc, char** argv) {
  using namespace bench_program;
  const std::int64_t started = mono_ns();
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else if (const char* env = std::getenv("STICKWALK_TIMING_LOG"); env != nullptr) {
    path = env;
  }

  EventLog log;
  log.add({.kind = Kind::started, .t0 = started});
  int status = 0;
  {
    platform::SdlDevice window;
    TimedDevice device(window, log);
    platform::install_device(&device);
    platform::echo_console(platform::echo_to_stdout);
    status = app::run();
    platform::install_device(nullptr);
  }
  if (!path.empty() && !log.write(path)) {
    std::fprintf(stderr, "stickwalk-timed: cannot write %s\n", path.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
