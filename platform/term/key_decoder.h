// Turns the bytes a terminal sends for the keyboard into the codes a PC keyboard
// buffer would hold: a character key its code, a key without a character (arrows,
// F-keys, Home, End, PgUp, PgDn, Ins, Del) 0 and then its scan code, decoded from the
// escape sequence the terminal sends for it. Esc itself begins those sequences, so a
// lone Esc counts as the key only when nothing follows it for `sequence_wait`.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/device.h"
#include "platform/keys.h"

namespace platform::term {

class KeyDecoder {
 public:
  // Long enough for the rest of a sequence split over a slow link.
  static constexpr Duration sequence_wait = std::chrono::milliseconds(100);

  // Feeds bytes read at `now`.
  void feed(std::string_view bytes, Time now, KeyBuffer& keys);
  // Whether bytes wait for the rest of a sequence, and until when.
  bool pending() const { return held_ > 0; }
  Time deadline() const { return deadline_; }
  // Takes what is pending as typed once the deadline has passed (an Esc as the key).
  void expire(Time now, KeyBuffer& keys);
  // Drops what is pending (the keyboard was given back for a while).
  void reset() {
    held_ = 0;
    discarding_ = false;
  }

 private:
  // Decodes from the start of the held bytes; returns false when they end mid-sequence.
  bool step(KeyBuffer& keys, bool final);
  void drop(std::size_t n);

  std::array<unsigned char, 32> held_bytes_{};
  std::size_t held_ = 0;
  bool discarding_ = false;
  Time deadline_{};
};

}  // namespace platform::term
