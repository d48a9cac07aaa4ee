#include "keymap.h"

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

// PC scan codes of the keys that have no character.
constexpr std::uint8_t scan_home = 71, scan_up = 72, scan_page_up = 73, scan_left = 75,
                       scan_right = 77, scan_end = 79, scan_down = 80, scan_page_down = 81,
                       scan_insert = 82, scan_delete = 83, scan_back_tab = 15;

std::uint8_t function_key_scan(Key key) {
  const int n = static_cast<int>(key) - static_cast<int>(Key::f1);  // 0 for F1
  // F1-F10 lie together; F11 and F12 came later and were given codes of their own.
  if (n < 10) return static_cast<std::uint8_t>(59 + n);
  return static_cast<std::uint8_t>(133 + (n - 10));
}

// Without Num Lock the keypad is a second set of cursor keys; the middle key has no
// second meaning.
std::uint8_t keypad_scan(Key key) {
  switch (key) {
    case Key::kp_0:
      return scan_insert;
    case Key::kp_1:
      return scan_end;
    case Key::kp_2:
      return scan_down;
    case Key::kp_3:
      return scan_page_down;
    case Key::kp_4:
      return scan_left;
    case Key::kp_6:
      return scan_right;
    case Key::kp_7:
      return scan_home;
    case Key::kp_8:
      return scan_up;
    case Key::kp_9:
      return scan_page_up;
    case Key::kp_period:
      return scan_delete;
    default:
      return 0;
  }
}

// Ctrl with a letter (or with [ \ ]) gives the ASCII control code of that key.
std::uint8_t control_code(char32_t ch) {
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
    case Key::enter:
    case Key::kp_enter:
      if (e.alt) {
        // Held down, the combination would flip the screen back and forth.
        return e.repeat ? none : Action{Kind::fullscreen, 0};
      }
      return character(13);
    case Key::escape:
      return character(27);
    case Key::backspace:
      return character(8);
    case Key::tab:
      return e.shift ? extended(scan_back_tab) : character(9);
    case Key::up:
      return extended(scan_up);
    case Key::down:
      return extended(scan_down);
    case Key::left:
      return extended(scan_left);
    case Key::right:
      return extended(scan_right);
    case Key::home:
      return extended(scan_home);
    case Key::end:
      return extended(scan_end);
    case Key::page_up:
      return extended(scan_page_up);
    case Key::page_down:
      return extended(scan_page_down);
    case Key::insert:
      return extended(scan_insert);
    case Key::del:
      return extended(scan_delete);
    case Key::f1:
    case Key::f2:
    case Key::f3:
    case Key::f4:
    case Key::f5:
    case Key::f6:
    case Key::f7:
    case Key::f8:
    case Key::f9:
    case Key::f10:
    case Key::f11:
    case Key::f12:
      return extended(function_key_scan(e.key));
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
      const std::uint8_t scan = keypad_scan(e.key);
      return scan != 0 ? extended(scan) : none;
    }
    case Key::other:
      if (e.ctrl && !e.alt) {
        const std::uint8_t code = control_code(e.ch);
        if (code != 0) return character(code);
      }
      return none;
  }
  return none;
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
  if (ch < 0x20 || ch == 0x7F) return 0;
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  for (std::size_t i = 0; i < cp437_upper.size(); ++i) {
    if (cp437_upper[i] == ch) return static_cast<std::uint8_t>(128 + i);
  }
  for (const Alias& a : aliases) {
    if (a.ch == ch) return a.code;
  }
  return no_glyph;
}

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
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    s.remove_prefix(1);
    return replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned b = i < s.size() ? byte(i) : 0;
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      s.remove_prefix(i);
      return replacement;
    }
    ch = (ch << 6) | (b & 0x3F);
  }
  s.remove_prefix(length);
  return ch;
}

}  // namespace platform::keymap
