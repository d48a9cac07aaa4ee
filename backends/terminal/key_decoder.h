// Turns the bytes a terminal sends for the keyboard into the codes a PC keyboard
// buffer would hold: a character key its code, a key without a character (arrows,
// F-keys, Home, End, PgUp, PgDn, Ins, Del) 0 and then its scan code, decoded from the
// escape sequence the terminal sends for it. Esc itself begins those sequences, so a
// lone Esc counts as the key only when nothing follows it for `sequence_wait`.
// The terminal's answers to the questions the device asks at start come in on the same
// input, between keys, whenever the terminal sends them: they are taken apart into
// `Replies` and never read as keys, strings (APC, DCS, OSC) up to their terminator.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/device.h"
#include "platform/keys.h"

namespace platform::term {

// What the terminal said of itself.
struct Replies {
  bool attributes = false;         // primary device attributes came (the last answer asked for)
  bool sixels = false;             // among them, 4: sixel graphics
  bool kitty = false;              // the kitty graphics query was answered OK
  int cell_w = 0, cell_h = 0;      // a character cell in pixels (CSI 16 t)
  int window_w = 0, window_h = 0;  // the text area in pixels (CSI 14 t)
  int colour_registers = 0;        // sixel colour registers (XTSMGRAPHICS)
};

// The image id the kitty graphics query uses, so that its answer is known for ours.
inline constexpr int kitty_query_id = 31;

class KeyDecoder {
 public:
  // Long enough for the rest of a sequence split over a slow link.
  static constexpr Duration sequence_wait = std::chrono::milliseconds(100);

  // Feeds bytes read at `now`.
  void feed(std::string_view bytes, Time now, KeyBuffer& keys);
  // Whether bytes wait for the rest of a sequence, and until when.
  bool pending() const { return held_ > 0 || string_ != 0; }
  Time deadline() const { return deadline_; }
  // Takes what is pending as typed once the deadline has passed (an Esc as the key).
  void expire(Time now, KeyBuffer& keys);
  // Drops what is pending (the keyboard was given back for a while).
  void reset() {
    held_ = 0;
    discarding_ = false;
    string_ = 0;
    string_len_ = 0;
    string_esc_ = false;
  }

  // The answers seen so far.
  const Replies& replies() const { return replies_; }

 private:
  // Decodes from the start of the held bytes; returns false when they end mid-sequence.
  bool step(KeyBuffer& keys, bool final);
  void drop(std::size_t n);
  // A control sequence that answers a question rather than names a key.
  bool reply(unsigned char marker, unsigned char last, std::string_view params);
  // One byte of a string in progress.
  void string_byte(unsigned char b);
  void string_end();

  // Long enough for the longest device attributes an emulator sends.
  std::array<unsigned char, 64> held_bytes_{};
  std::size_t held_ = 0;
  bool discarding_ = false;
  Time deadline_{};

  // A string (APC, DCS or OSC) in progress: its introducer's letter and its first bytes;
  // the rest of a long one is passed over up to its terminator.
  unsigned char string_ = 0;
  std::array<char, 64> string_bytes_{};
  std::size_t string_len_ = 0;
  bool string_esc_ = false;  // an Esc inside it: the first byte of ST

  Replies replies_;
};

}  // namespace platform::term
