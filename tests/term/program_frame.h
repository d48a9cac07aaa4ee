// The frames the program itself shows, run on the trace device: standing as it starts,
// or a walk with keys typed one a step, then stopped.
#pragma once

#include <string>
#include <vector>

#include "app/program.h"
#include "backends/trace/trace.h"
#include "platform/device.h"
#include "platform/framebuffer.h"
#include "platform/keys.h"

namespace term_test {

// `during_walk` empty: the figure as the program starts. Otherwise 'w', each key of
// `during_walk` at one step of the walk ('.' for none: a step taken), then 's'. Every
// frame presented, in order, the last with the figure standing.
inline std::vector<platform::Framebuffer> program_frames(const std::string& during_walk = "") {
  class Script final : public platform::KeyScript {
   public:
    explicit Script(const std::string& keys) : keys_(keys) {}
    void before_kbhit(unsigned long n, platform::KeyBuffer& keys) override {
      if (!walking_ || n < 2) return;
      const std::size_t k = n - 2;
      if (k < keys_.size()) {
        if (keys_[k] != '.') keys.push_char(keys_[k]);
      } else if (k == keys_.size()) {
        keys.push_char('s');
      }
    }
    void on_wait(unsigned long /*kbhits*/, platform::KeyBuffer& keys) override {
      if (!keys_.empty() && !walking_) {
        walking_ = true;
        keys.push_char('w');
      } else {
        keys.push_char('q');
      }
    }

   private:
    std::string keys_;
    bool walking_ = false;
  };
  Script script(during_walk);
  platform::TraceDevice device(&script);
  std::vector<platform::Framebuffer> frames;
  device.on_frame([&](const platform::Framebuffer& frame) { frames.push_back(frame); });
  platform::install_device(&device);
  app::run();
  platform::install_device(nullptr);
  return frames;
}

// The last of them: the figure as it stands.
inline platform::Framebuffer program_frame(const std::string& during_walk = "") {
  return program_frames(during_walk).back();
}

}  // namespace term_test
