// Turns what the window reports about the keyboard into the codes a PC keyboard
// buffer would hold. Kept free of SDL types so the table can be checked without a
// window; sdl_device.cpp takes SDL's key events apart into these.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::keymap {

// The keys that need a rule of their own. Every other key is `other`, described by
// the character its key cap carries (or 0 when it has none).
enum class Key : std::uint8_t {
  other,
  enter,
  kp_enter,
  escape,
  backspace,
  tab,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  insert,
  del,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  // Keypad keys that are digits with Num Lock and cursor keys without it.
  kp_0,
  kp_1,
  kp_2,
  kp_3,
  kp_4,
  kp_5,
  kp_6,
  kp_7,
  kp_8,
  kp_9,
  kp_period,
};

struct KeyEvent {
  Key key = Key::other;
  // For `other`: the unshifted character of the key in the current layout, 0 if none.
  char32_t ch = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
  bool repeat = false;
};

struct Action {
  enum class Kind : std::uint8_t {
    none,        // nothing for the buffer (its character, if any, comes as text)
    character,   // push `code` (1-255)
    extended,    // push 0 then the scan code `code`
    fullscreen,  // toggle full screen; the program never sees the key
  };
  Kind kind = Kind::none;
  std::uint8_t code = 0;

  friend bool operator==(const Action&, const Action&) = default;
};

// What a key press puts into the buffer, apart from any text it also produces.
Action on_key_down(const KeyEvent& event);

// The code that a character of typed text gives: 0 for control characters (those come
// from key presses instead), the character itself for ASCII, and above it the code
// page 437 code, or `no_glyph` for characters that code page lacks.
std::uint8_t text_code(char32_t ch);

// Code page 437's black square: what a character without a code of its own reads as.
inline constexpr std::uint8_t no_glyph = 254;

// Takes the next character off the front of UTF-8 text. A malformed or truncated
// sequence gives U+FFFD and consumes the longest prefix that could have begun a valid
// one (at least one byte), so a broken character reads as one replacement, not several.
// Call only with non-empty text.
char32_t next_char(std::string_view& utf8);

}  // namespace platform::keymap
