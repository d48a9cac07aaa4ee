// Decides when the framebuffer is shown. The program draws each pose in white and at
// once erases it in black, with no delay of its own; on a display that shows whole
// frames a pose is visible only if a frame is presented in between. So the switch to
// black after drawing is taken as "this pose is complete": present it and keep it on
// view for one pose time before the erasing goes on.
#pragma once

#include "platform/device.h"

namespace platform::detail {

class Pacer {
 public:
  // Graphics were just set up: nothing shown or scheduled yet.
  void reset();

  // How long each pose is held; kept across reset().
  void set_hold(Duration hold) { hold_ = hold; }

  // Something was drawn since the last frame; `changed` holds the pixels it set (it
  // may be empty: a shape off the screen still counts as drawn).
  void mark_drawn(Rect changed = {}) {
    drawn_ = true;
    changed_ = united(changed_, changed);
  }
  bool drawn() const { return drawn_; }

  // The current colour goes from `from` to `to`.
  void color_changed(int from, int to, Device& device, const Framebuffer& frame, KeyBuffer& keys);
  // getch found no key and is about to block: show the screen as it is.
  void before_key_wait(Device& device, const Framebuffer& frame);
  // A timed wait is about to start: show what was drawn, if anything.
  void before_sleep(Device& device, const Framebuffer& frame);

 private:
  void present(Device& device, const Framebuffer& frame);
  // Holds are deadlines on the steady clock, each one pose time after the last, so the
  // time spent drawing is absorbed instead of added; after a longer gap (an idle wait)
  // the chain restarts from now.
  Time next_deadline(Time now);

  Duration hold_ = pose_time;
  bool drawn_ = false;
  // What changed since the last present; the whole screen until the first one.
  Rect changed_ = whole_screen;
  bool scheduled_ = false;
  Time deadline_{};
};

}  // namespace platform::detail
