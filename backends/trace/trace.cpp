/*
 * Stands in for a screen and keyboard: frames are counted and handed to a callback, waits move a
 * virtual clock, and a script supplies the keys.
 */
#include "backends/trace/trace.h"

#include <stdexcept>
#include <utility>

namespace platform {

TraceDevice::TraceDevice(KeyScript* keys) : keys_(keys) {}

void TraceDevice::on_frame(std::function<void(const Framebuffer&)> callback) {
  on_frame_ = std::move(callback);
}

bool TraceDevice::open(std::string& /*reason*/) {
  return true;
}

void TraceDevice::close() {}

void TraceDevice::present(const Framebuffer& frame, Rect /*changed*/) {
  if (keep_last_) last_frame_ = frame;
  ++frames_;
  if (on_frame_) on_frame_(frame);
}

// The virtual clock jumps straight to the deadline.
void TraceDevice::wait_until(Time deadline, KeyBuffer& keys) {
  const Moment at = moments_.hold();
  if (keys_ != nullptr) keys_->at_hold(at, keys);
  // A deadline already past leaves the clock alone, so waiting never turns it back: at 50, a
  // deadline of 40 keeps 50.
  if (deadline > now_) now_ = deadline;
}

void TraceDevice::poll(KeyBuffer& keys) {
  // Noted even without a script.
  const Moment at = moments_.kbhit();
  if (keys_ != nullptr) keys_->before_kbhit(at.kbhit, keys);
}

void TraceDevice::wait_key(KeyBuffer& keys) {
  if (keys_ == nullptr) throw std::logic_error("the trace run read a key but has no key script");
  keys_->on_key_wait(moments_.key_wait(keys.reads()), keys);
}

}  // namespace platform
