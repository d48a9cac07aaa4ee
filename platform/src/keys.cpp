/*
 * A ring of key presses read one value at a time: a press with code 0 takes two calls of take, the
 * second giving its scan code.
 */
#include "platform/keys.h"

namespace platform {

bool KeyBuffer::push(std::uint8_t code, std::uint8_t scan) {
  if (quitting_ || count_ == capacity) return false;
  ring_[static_cast<std::size_t>((head_ + count_) % capacity)] = Entry{code, scan};
  ++count_;
  return true;
}

int KeyBuffer::take() {
  ++reads_;
  if (quitting_) return quit_code;
  if (pending_scan_ != 0) {
    const int scan = pending_scan_;
    pending_scan_ = 0;
    return scan;
  }
  if (count_ == 0) return quit_code;  // misuse; reads as a key that is no command
  const Entry e = ring_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % capacity;
  --count_;
  if (e.code == 0) pending_scan_ = e.scan;
  return e.code;
}

void KeyBuffer::request_quit() {
  clear();
  quitting_ = true;
}

// Leaves quitting_ set, so clearing does not undo a quit request.
void KeyBuffer::clear() {
  head_ = 0;
  count_ = 0;
  pending_scan_ = 0;
}

}  // namespace platform
