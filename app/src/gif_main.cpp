// The page's GIF maker: a second instance of the program, in a worker beside the page,
// that replays a session's keys on the trace device's virtual clock and records what it
// shows, with the same recorder as `stickwalk-replay --keys FILE --gif`. The page that
// the person watches is not disturbed; the GIF's frames and delays are the replay's.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "platform/device.h"
#include "backends/trace/trace.h"
#include "session/gif_recorder.h"

// clang-format off
EM_JS(void, gif_progress, (double done), {
  postMessage({progress: done});
});

EM_JS(void, gif_made, (const std::uint8_t* bytes, int size), {
  const gif = HEAPU8.slice(bytes, bytes + size);
  postMessage({gif: gif}, [gif.buffer]);
});

EM_JS(void, gif_failed, (const char* reason), {
  postMessage({error: UTF8ToString(reason)});
});
// clang-format on

namespace {

// The keys pressed as the replay tool presses them, telling how far the run has come:
// in kbhit calls (a walk) and keys reached (keys at key waits), of all there are. A
// session that waits for a key after its last one ends there.
class Script final : public platform::ScriptedKeys {
 public:
  explicit Script(const std::vector<platform::ScriptKey>& keys)
      : ScriptedKeys(keys), keys_(keys), whole_(keys.back().at.kbhit + keys.size()) {}

  void before_kbhit(unsigned long n, platform::KeyBuffer& buffer) override {
    ScriptedKeys::before_kbhit(n, buffer);
    reached({n, 0});
  }
  void at_hold(platform::Moment now, platform::KeyBuffer& buffer) override {
    ScriptedKeys::at_hold(now, buffer);
    reached(now);
  }
  void on_key_wait(platform::Moment now, platform::KeyBuffer& buffer) override {
    ScriptedKeys::on_key_wait(now, buffer);
    reached(now);
  }

 private:
  void used_up(platform::KeyBuffer& buffer) override { buffer.request_quit(); }

  // A message a hundredth of the way at most: cheap, but not at every call.
  void reached(platform::Moment now) {
    while (next_ < keys_.size() && keys_[next_].at <= now) ++next_;
    const unsigned long at = std::min(now.kbhit, keys_.back().at.kbhit) + next_;
    const unsigned long hundredths = at * 100 / (whole_ + 1);
    if (hundredths == told_) return;
    told_ = hundredths;
    gif_progress(static_cast<double>(at) / (whole_ + 1));
  }

  const std::vector<platform::ScriptKey>& keys_;
  unsigned long whole_;
  std::size_t next_ = 0;
  unsigned long told_ = 0;
};

}  // namespace

// Makes the GIF of a keys file's text and posts it to the page, or one line why not.
extern "C" EMSCRIPTEN_KEEPALIVE void stickwalk_gif(const char* text, int length) {
  std::vector<platform::ScriptKey> keys;
  std::string problem;
  if (!platform::parse_keys_file(std::string_view(text, static_cast<std::size_t>(length)), keys,
                                 problem)) {
    gif_failed(problem.c_str());
    return;
  }
  if (keys.empty()) {
    gif_failed("no keys");
    return;
  }
  Script script(keys);
  platform::TraceDevice device(&script);
  platform::GifRecorder recorder(device, platform::GifRecorder::Clock::device);
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!recorder.start_in_memory(bytes, error)) {
    gif_failed(error.c_str());
    return;
  }
  platform::install_device(&recorder);
  script.press_initial(platform::keyboard());
  app::run();
  platform::install_device(nullptr);
  if (!recorder.finish(error)) {
    gif_failed(error.c_str());
    return;
  }
  gif_made(bytes.data(), static_cast<int>(bytes.size()));
}
