// The keys that need a rule of their own, as data every back end shares. A key is
// named by its USB HID usage on the keyboard page: SDL's scan codes are those usages,
// and a browser's KeyboardEvent.code names the same physical keys, so one table serves
// both. Every key not listed is an ordinary key, described by the character on its cap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::keytable {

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
  // Keys whose press the PC's own keyboard handler took for itself: the program never
  // sees them.
  print_screen,
  pause,
};

struct Entry {
  Key key;
  std::uint16_t usage;    // USB HID usage, keyboard page (0x07)
  std::string_view code;  // the browser's KeyboardEvent.code
  std::uint8_t ch;        // the PC character code the key gives by itself; 0: none
  // The PC scan code that follows a 0 when the key gives one (a cursor or function key,
  // Shift+Tab, a keypad key without Num Lock); 0: never.
  std::uint8_t scan;
};

// In the order of `Key`, from `enter` on.
inline constexpr auto entries = std::to_array<Entry>({
    {Key::enter, 0x28, "Enter", 13, 0},
    {Key::kp_enter, 0x58, "NumpadEnter", 13, 0},
    {Key::escape, 0x29, "Escape", 27, 0},
    {Key::backspace, 0x2A, "Backspace", 8, 0},
    {Key::tab, 0x2B, "Tab", 9, 15},
    {Key::up, 0x52, "ArrowUp", 0, 72},
    {Key::down, 0x51, "ArrowDown", 0, 80},
    {Key::left, 0x50, "ArrowLeft", 0, 75},
    {Key::right, 0x4F, "ArrowRight", 0, 77},
    {Key::home, 0x4A, "Home", 0, 71},
    {Key::end, 0x4D, "End", 0, 79},
    {Key::page_up, 0x4B, "PageUp", 0, 73},
    {Key::page_down, 0x4E, "PageDown", 0, 81},
    {Key::insert, 0x49, "Insert", 0, 82},
    {Key::del, 0x4C, "Delete", 0, 83},
    // F1-F10 lie together; F11 and F12 came later and were given codes of their own.
    {Key::f1, 0x3A, "F1", 0, 59},
    {Key::f2, 0x3B, "F2", 0, 60},
    {Key::f3, 0x3C, "F3", 0, 61},
    {Key::f4, 0x3D, "F4", 0, 62},
    {Key::f5, 0x3E, "F5", 0, 63},
    {Key::f6, 0x3F, "F6", 0, 64},
    {Key::f7, 0x40, "F7", 0, 65},
    {Key::f8, 0x41, "F8", 0, 66},
    {Key::f9, 0x42, "F9", 0, 67},
    {Key::f10, 0x43, "F10", 0, 68},
    {Key::f11, 0x44, "F11", 0, 133},
    {Key::f12, 0x45, "F12", 0, 134},
    // Without Num Lock the keypad is a second set of cursor keys (the digits then come
    // as text); the middle key has no second meaning.
    {Key::kp_0, 0x62, "Numpad0", 0, 82},
    {Key::kp_1, 0x59, "Numpad1", 0, 79},
    {Key::kp_2, 0x5A, "Numpad2", 0, 80},
    {Key::kp_3, 0x5B, "Numpad3", 0, 81},
    {Key::kp_4, 0x5C, "Numpad4", 0, 75},
    {Key::kp_5, 0x5D, "Numpad5", 0, 0},
    {Key::kp_6, 0x5E, "Numpad6", 0, 77},
    {Key::kp_7, 0x5F, "Numpad7", 0, 71},
    {Key::kp_8, 0x60, "Numpad8", 0, 72},
    {Key::kp_9, 0x61, "Numpad9", 0, 73},
    {Key::kp_period, 0x63, "NumpadDecimal", 0, 83},
    {Key::print_screen, 0x46, "PrintScreen", 0, 0},
    {Key::pause, 0x48, "Pause", 0, 0},
});

namespace detail {
constexpr bool in_key_order() {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<std::size_t>(entries[i].key) != i + 1) return false;
  }
  return entries.back().key == Key::pause;
}
static_assert(in_key_order(), "one entry for each key, in the order of Key");
}  // namespace detail

// The entry of a key other than `other`.
constexpr const Entry& entry(Key key) {
  return entries[static_cast<std::size_t>(key) - 1];
}

// The key with this HID usage; `other` for every usage not in the table.
constexpr Key key_of_usage(unsigned usage) {
  for (const Entry& e : entries) {
    if (e.usage == usage) return e.key;
  }
  return Key::other;
}

// The key with this KeyboardEvent.code; `other` for every name not in the table.
constexpr Key key_of_code(std::string_view code) {
  for (const Entry& e : entries) {
    if (e.code == code) return e.key;
  }
  return Key::other;
}

}  // namespace platform::keytable
