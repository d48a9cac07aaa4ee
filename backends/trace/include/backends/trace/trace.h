// A device with no window, for tests and tools: the clock is virtual (waits cost no
// real time), the keys come from a script, and the frames that a window would show are
// handed to a callback. A trace of the calls comes from a CallRecorder (recorder.h)
// installed beside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "session/key_script.h"

namespace platform {

// Supplies the keys that a trace run reads.
class KeyScript {
 public:
  virtual ~KeyScript() = default;
  // At the start of the n-th kbhit call (n counts from 1), before the buffer is read.
  virtual void before_kbhit(unsigned long n, KeyBuffer& keys) = 0;
  // getch found the buffer empty after `kbhits` kbhit calls: put at least one key in.
  // A script that has no key left throws (the run cannot go on).
  virtual void on_wait(unsigned long kbhits, KeyBuffer& keys) = 0;
  // The same wait, with its moment (key_script.h) for scripts that count waits.
  virtual void on_key_wait(Moment now, KeyBuffer& keys) { on_wait(now.kbhit, keys); }
  // At a hold or the pause, with its moment.
  virtual void at_hold(Moment /*now*/, KeyBuffer& /*keys*/) {}
};

// Presses a script's keys (key_script.h) as a trace run reaches their moments; a getch
// that waits takes the next key at once. What happens when none is left is the
// caller's.
class ScriptedKeys : public KeyScript {
 public:
  explicit ScriptedKeys(const std::vector<ScriptKey>& keys) : keys_(keys) {}

  // Keys pressed at the start are in the buffer before the program runs.
  void press_initial(KeyBuffer& buffer) { keys_.reach({}, buffer); }

  void before_kbhit(unsigned long n, KeyBuffer& buffer) override { keys_.reach({n, 0}, buffer); }
  void at_hold(Moment now, KeyBuffer& buffer) override { keys_.reach(now, buffer); }
  void on_key_wait(Moment now, KeyBuffer& buffer) override {
    if (!keys_.next(now, buffer)) used_up(buffer);
  }
  void on_wait(unsigned long kbhits, KeyBuffer& buffer) override {
    on_key_wait({kbhits, 0}, buffer);
  }

 protected:
  // getch waits and the script has no key left.
  virtual void used_up(KeyBuffer& buffer) = 0;

 private:
  KeyPresser keys_;
};

class TraceDevice final : public Device {
 public:
  // `keys` may be nullptr for a run that never reads the keyboard.
  explicit TraceDevice(KeyScript* keys);

  // Called with every frame that a window would show.
  void on_frame(std::function<void(const Framebuffer&)> callback);
  // Keeps a copy of each frame presented, for last_frame(). Off unless asked for: the
  // copy would cost a replay more than all its drawing.
  void keep_last_frame() { keep_last_ = true; }
  // The last frame presented while keeping; black before.
  const Framebuffer& last_frame() const { return last_frame_; }
  unsigned long frames() const { return frames_; }
  unsigned long kbhit_calls() const { return moments_.now().kbhit; }

  bool open(std::string& reason) override;
  void close() override;
  void present(const Framebuffer& frame, Rect changed) override;
  Time now() override { return now_; }
  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;

 private:
  KeyScript* keys_;
  std::function<void(const Framebuffer&)> on_frame_;
  bool keep_last_ = false;
  Framebuffer last_frame_{};
  unsigned long frames_ = 0;
  MomentCounter moments_;
  Time now_{};
};

}  // namespace platform
