/*
 * Turns key presses and typed text into one-byte codes of code page 437 or into extended keys.
 * on_key_down answers for keys that act by themselves and returns none where a character is left
 * to arrive as text. For text, next_char cuts one code point off a UTF-8 string and text_code maps
 * a code point to its byte. Nothing is kept between calls; next_char's progress lives in the
 * caller's view.
 */
#include "platform/keymap.h"

#include <array>

namespace platform::keymap {

namespace {

using Kind = Action::Kind;

constexpr Action none{};
constexpr Action character(std::uint8_t code) {
  return {Kind::character, code};
}
constexpr Action extended(std::uint8_t scan) {
  return {Kind::extended, scan};
}

// Ctrl with a letter (or with [ \ ]) gives the ASCII control code of that key.
std::uint8_t control_code(char32_t ch) {
  // Both letter cases give the same code, so Shift and Caps Lock make no difference: c and C both
  // become 3.
  if (ch >= U'a' && ch <= U'z') return static_cast<std::uint8_t>(ch - U'a' + 1);
  if (ch >= U'A' && ch <= U'Z') return static_cast<std::uint8_t>(ch - U'A' + 1);
  if (ch == U'[') return 27;
  if (ch == U'\\') return 28;
  if (ch == U']') return 29;
  return 0;
}

}  // namespace

Action on_key_down(const KeyEvent& e) {
  switch (e.key) {
    case Key::other:
      // With Alt held as well no control code is made, and the key yields none like a plain
      // letter.
      if (e.ctrl && !e.alt) {
        const std::uint8_t code = control_code(e.ch);
        if (code != 0) return character(code);
      }
      return none;
    case Key::enter:
    case Key::kp_enter:
      if (e.alt) {
        // Held down, the combination would flip the screen back and forth.
        return e.repeat ? none : Action{Kind::fullscreen, 0};
      }
      break;
    case Key::tab:
      // Shift+Tab must leave here: in the lookup at the end a character in the table entry would
      // win over the scan code.
      if (e.shift) return extended(keytable::entry(e.key).scan);
      break;
    case Key::print_screen:
      // Auto-repeat is dropped, so holding the key down asks for one screenshot, not a stream of
      // them.
      return e.repeat ? none : Action{Kind::screenshot, 0};
    case Key::pause:
      return e.repeat ? none : Action{Kind::pause, 0};
    case Key::kp_0:
    case Key::kp_1:
    case Key::kp_2:
    case Key::kp_3:
    case Key::kp_4:
    case Key::kp_5:
    case Key::kp_6:
    case Key::kp_7:
    case Key::kp_8:
    case Key::kp_9:
    case Key::kp_period: {
      // Shift inverts Num Lock, as on the PC and in X's keypad rules. In digit mode
      // the digit arrives as text.
      if (e.num_lock != e.shift) return none;
      // Reached when Num Lock and Shift are both on or both off. A scan of 0 marks a key with
      // nothing to send, which gives none instead of an empty extended key.
      const std::uint8_t scan = keytable::entry(e.key).scan;
      return scan != 0 ? extended(scan) : none;
    }
    default:
      break;
  }
  // A character in the table takes precedence; the scan code is used when ch is 0.
  const keytable::Entry& key = keytable::entry(e.key);
  return key.ch != 0 ? character(key.ch) : extended(key.scan);
}

namespace {

// Code page 437 from 128 to 255, as Unicode.
constexpr std::array<char16_t, 128> cp437_upper{
    // 128
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u00E0',
    u'\u00E5',
    u'\u00E7',
    u'\u00EA',
    u'\u00EB',
    u'\u00E8',
    u'\u00EF',
    u'\u00EE',
    u'\u00EC',
    u'\u00C4',
    u'\u00C5',
    // 144
    u'\u00C9',
    u'\u00E6',
    u'\u00C6',
    u'\u00F4',
    u'\u00F6',
    u'\u00F2',
    u'\u00FB',
    u'\u00F9',
    u'\u00FF',
    u'\u00D6',
    u'\u00DC',
    u'\u00A2',
    u'\u00A3',
    u'\u00A5',
    u'\u20A7',
    u'\u0192',
    // 160
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u00F1',
    u'\u00D1',
    u'\u00AA',
    u'\u00BA',
    u'\u00BF',
    u'\u2310',
    u'\u00AC',
    u'\u00BD',
    u'\u00BC',
    u'\u00A1',
    u'\u00AB',
    u'\u00BB',
    // 176
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u2561',
    u'\u2562',
    u'\u2556',
    u'\u2555',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u255C',
    u'\u255B',
    u'\u2510',
    // 192
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u255E',
    u'\u255F',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u2567',
    // 208
    u'\u2568',
    u'\u2564',
    u'\u2565',
    u'\u2559',
    u'\u2558',
    u'\u2552',
    u'\u2553',
    u'\u256B',
    u'\u256A',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u258C',
    u'\u2590',
    u'\u2580',
    // 224
    u'\u03B1',
    u'\u00DF',
    u'\u0393',
    u'\u03C0',
    u'\u03A3',
    u'\u03C3',
    u'\u00B5',
    u'\u03C4',
    u'\u03A6',
    u'\u0398',
    u'\u03A9',
    u'\u03B4',
    u'\u221E',
    u'\u03C6',
    u'\u03B5',
    u'\u2229',
    // 240
    u'\u2261',
    u'\u00B1',
    u'\u2265',
    u'\u2264',
    u'\u2320',
    u'\u2321',
    u'\u00F7',
    u'\u2248',
    u'\u00B0',
    u'\u2219',
    u'\u00B7',
    u'\u221A',
    u'\u207F',
    u'\u00B2',
    u'\u25A0',
    u'\u00A0',
};

// Look-alikes that the code page's glyphs were used for: the German sharp s doubled as
// Greek beta, and the micro sign as Greek mu.
struct Alias {
  char32_t ch;
  std::uint8_t code;
};
constexpr std::array<Alias, 3> aliases{{
    {U'\u03B2', 225},  // beta
    {U'\u03BC', 230},  // mu
    {U'\u2126', 234},  // ohm sign
}};

}  // namespace

std::uint8_t text_code(char32_t ch) {
  // Control characters and DEL give 0 here, unlike an unmappable character, which ends in
  // no_glyph.
  if (ch < 0x20 || ch == 0x7F) return 0;
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  // The index is the code less 128: U+00E9 stands at index 2 and gives 130. The order of the table
  // must therefore not change.
  for (std::size_t i = 0; i < cp437_upper.size(); ++i) {
    if (cp437_upper[i] == ch) return static_cast<std::uint8_t>(128 + i);
  }
  for (const Alias& a : aliases) {
    if (a.ch == ch) return a.code;
  }
  return no_glyph;
}

// The string must not be empty, since its first byte is read unchecked. Each path removes at least
// one byte, so a loop that runs until the string is empty ends.
char32_t next_char(std::string_view& s) {
  constexpr char32_t replacement = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) {
    s.remove_prefix(1);
    return lead;
  }
  // Length and the range allowed for the second byte, which rules out overlong forms,
  // surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  char32_t ch = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // ED followed by A0 would already be U+D800, the first surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    // F4 followed by 90 would be 0x110000, one past the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte or an impossible lead costs one byte and one replacement
    // character.
    s.remove_prefix(1);
    return replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Past the end a 0 stands in, which fails the range check, so a cut-off sequence becomes a
    // replacement character.
    const unsigned b = i < s.size() ? byte(i) : 0;
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      // The offending byte stays in the string and is read next as a lead: E2 82 41 gives one
      // replacement, then the letter A.
      s.remove_prefix(i);
      return replacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    ch = (ch << 6) | (b & 0x3F);
  }
  s.remove_prefix(length);
  return ch;
}

}  // namespace platform::keymap
