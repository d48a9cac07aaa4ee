// What saving a session's keys costs the program: the calls of a walk (a kbhit call and
// two holds a step, a key typed every twelve steps and read at once) made on a device
// that does nothing, straight and through the saver, so that the difference is the
// saver's own work per call. A walking window makes 15 such calls a second at the
// default pose time and 75 at the shortest (--pose-ms 20).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/device.h"
#include "session/key_session.h"

namespace {

using platform::KeyBuffer;
using platform::Time;

// Types a key at every twelfth kbhit call, as a person turning a walk now and then.
class Idle final : public platform::Device {
 public:
  bool open(std::string&) override { return true; }
  void close() override {}
  void present(const platform::Framebuffer&, platform::Rect) override {}
  Time now() override { return {}; }
  void wait_until(Time, KeyBuffer&) override {}
  void poll(KeyBuffer& keys) override {
    if (++polls_ % 12 == 0) keys.push_char('t');
  }
  void wait_key(KeyBuffer& keys) override { keys.push_char('q'); }

 private:
  std::uint64_t polls_ = 0;
};

// One step of a walk on `device`: kbhit (reading a key that waits), then two poses held.
void walk(benchmark::State& state, platform::Device& device) {
  KeyBuffer keys;
  for (auto _ : state) {
    device.poll(keys);
    if (keys.ready()) benchmark::DoNotOptimize(keys.take());
    device.wait_until({}, keys);
    device.wait_until({}, keys);
  }
  state.SetItemsProcessed(state.iterations() * 3);
}

void BM_WalkCalls(benchmark::State& state) {
  Idle idle;
  walk(state, idle);
}
BENCHMARK(BM_WalkCalls);

void BM_WalkCallsSaved(benchmark::State& state) {
  Idle idle;
  platform::KeySaver saver(idle);
  walk(state, saver);
  benchmark::DoNotOptimize(saver.keys().size());
}
BENCHMARK(BM_WalkCallsSaved);

}  // namespace
