// Turns a key press, as any back end reports it, into the codes a PC keyboard buffer
// would hold. Free of any window system's types: a back end finds the key in the key
// table (keytable.h) and fills in a KeyEvent.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keytable.h"

namespace platform::keymap {

using keytable::Key;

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
    screenshot,  // save the screen as a picture; the program never sees the key
    pause,       // stop until the next key, which is not passed on either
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
