// The keyboard buffer between the device (which fills it from window events) and
// getch/kbhit (which empty it). Bounded like the PC's: keys beyond it are dropped.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class KeyBuffer {
 public:
  static constexpr int capacity = 15;

  // A key with a character code 1-255 (a 0 reads as a lone 0, for tools that replay codes).
  bool push_char(std::uint8_t code) { return push(code, 0); }
  // A key without a character: read as 0, then the scan code.
  bool push_extended(std::uint8_t scan) { return push(0, scan); }

  // True when getch would return at once (always, once a quit is requested).
  bool ready() const { return quitting_ || pending_scan_ != 0 || count_ > 0; }
  // Takes the next code; call only when ready().
  int take();

  // Closing the window or a signal: whatever was typed is dropped and every later
  // read gives a key that is no command, so the program quits the way a quit key does.
  void request_quit();
  bool quitting() const { return quitting_; }

  // Drops the keys waiting; a quit request stays.
  void clear();

  // A key as it waits: its code, and for a key without a character (code 0) its scan
  // code.
  struct Entry {
    std::uint8_t code;
    std::uint8_t scan;
  };
  // For whoever watches the keys go by (a session being saved or played): the keys
  // waiting, the i-th of them (0: the next to be read), and how many reads there were.
  int size() const { return count_; }
  Entry peek(int i) const { return ring_[static_cast<std::size_t>((head_ + i) % capacity)]; }
  unsigned long reads() const { return reads_; }

 private:
  bool push(std::uint8_t code, std::uint8_t scan);

  std::array<Entry, capacity> ring_{};
  int head_ = 0;
  int count_ = 0;
  std::uint8_t pending_scan_ = 0;
  bool quitting_ = false;
  unsigned long reads_ = 0;
};

// The key that a quit request reads as (Esc).
inline constexpr std::uint8_t quit_code = 27;

}  // namespace platform
