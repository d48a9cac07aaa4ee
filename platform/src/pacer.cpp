#include "pacer.h"

namespace platform::detail {

void Pacer::reset() {
  drawn_ = false;
  changed_ = whole_screen;
  scheduled_ = false;
  deadline_ = Time{};
}

void Pacer::present(Device& device, const Framebuffer& frame) {
  device.present(frame, changed_);
  drawn_ = false;
  changed_ = {};
}

Time Pacer::next_deadline(Time now) {
  if (scheduled_ && deadline_ + hold_ > now) {
    deadline_ += hold_;
  } else {
    deadline_ = now + hold_;
  }
  scheduled_ = true;
  return deadline_;
}

void Pacer::color_changed(int from, int to, Device& device, const Framebuffer& frame,
                          KeyBuffer& keys) {
  if (from == 0 || to != 0 || !drawn_) return;
  // The hold counts from the moment the frame is handed over, so the present's own time
  // is absorbed like the drawing's, for the first pose after an idle wait as well.
  const Time shown = device.now();
  present(device, frame);
  if (keys.quitting()) return;
  device.wait_until(next_deadline(shown), keys);
}

void Pacer::before_key_wait(Device& device, const Framebuffer& frame) {
  present(device, frame);
}

void Pacer::before_sleep(Device& device, const Framebuffer& frame) {
  if (drawn_) present(device, frame);
}

}  // namespace platform::detail
