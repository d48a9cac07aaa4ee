/*
 * Checks key handling with two tables. The first runs hand-built key-down events through
 * on_key_down and compares the action that comes back: a character code, an extended scan code, a
 * window action or nothing. The second looks keys up by HID usage and by browser code name,
 * expecting the same key from both, then walks the whole lookup table for repeated entries. Small
 * builders make the events and most of the wanted actions, so a row of the first table reads as
 * name, press and result.
 */
#include "platform/keymap.h"
#include "platform/keytable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using platform::keymap::Action;
using platform::keymap::Key;
using platform::keymap::KeyEvent;
using platform::keymap::on_key_down;
using Kind = Action::Kind;

// Filled by designated initialisers, so a case names only what is held; C++ wants them in the
// order declared here, as in {.shift = true, .num_lock = true}.
struct Mods {
  bool shift = false, ctrl = false, alt = false, num_lock = false, repeat = false;
};

// A ch of 0 means the event carries no character, as for the arrows. With Key::other it is ch that
// tells one key from another, such as U'w'.
KeyEvent press(Key key, char32_t ch = 0, Mods m = {}) {
  KeyEvent e;
  e.key = key;
  e.ch = ch;
  e.shift = m.shift;
  e.ctrl = m.ctrl;
  e.alt = m.alt;
  e.num_lock = m.num_lock;
  e.repeat = m.repeat;
  return e;
}

constexpr Action none{};
constexpr Action chr(std::uint8_t c) {
  return {Kind::character, c};
}
// Holds the scan code alone: the 0 that a reader of the key buffer gets before it is not part of
// the action, so Up is simply ext(72).
constexpr Action ext(std::uint8_t s) {
  return {Kind::extended, s};
}
constexpr Action fullscreen{Kind::fullscreen, 0};

struct Case {
  const char* name;
  KeyEvent event;
  Action want;
};

// The kind is used as an index, so the names must stand in the order of Action::Kind, one for each
// value; a kind beyond the last name would read outside the array. ext(72) comes out as "extended
// 72".
std::string describe(const Action& a) {
  const char* kinds[] = {"none", "character", "extended", "fullscreen", "screenshot", "pause"};
  return std::string(kinds[static_cast<int>(a.kind)]) + " " + std::to_string(a.code);
}

// Some rows hang together. For letters and brackets the wanted Ctrl code is the low five bits of
// the character: '[' is 0x5B and gives 27, while 'w' (0x77) and 'W' (0x57) both give 23. Keypad 8
// moves the cursor when Shift and Num Lock are both off or both on, and gives nothing when just
// one of them is on. Up still gives its code when repeated, but fullscreen, screenshot and pause
// must ignore repeats, or holding the key would set them off again and again.
TEST(KeyMap, KeyPressesGiveThePcCodes) {
  const Mods shift{.shift = true};
  const Mods ctrl{.ctrl = true};
  const Mods alt{.alt = true};
  const Mods num{.num_lock = true};
  const Case cases[] = {
      // Keys whose code comes from the key press, not from text.
      {"Enter", press(Key::enter), chr(13)},
      {"keypad Enter", press(Key::kp_enter), chr(13)},
      {"Shift+Enter", press(Key::enter, 0, shift), chr(13)},
      {"Esc", press(Key::escape), chr(27)},
      {"Backspace", press(Key::backspace), chr(8)},
      {"Tab", press(Key::tab), chr(9)},
      {"Shift+Tab", press(Key::tab, 0, shift), ext(15)},
      // Keys without a character: 0, then the scan code.
      {"Up", press(Key::up), ext(72)},
      {"Down", press(Key::down), ext(80)},
      {"Left", press(Key::left), ext(75)},
      {"Right", press(Key::right), ext(77)},
      {"Home", press(Key::home), ext(71)},
      {"End", press(Key::end), ext(79)},
      {"PgUp", press(Key::page_up), ext(73)},
      {"PgDn", press(Key::page_down), ext(81)},
      {"Ins", press(Key::insert), ext(82)},
      {"Del", press(Key::del), ext(83)},
      {"F1", press(Key::f1), ext(59)},
      {"F2", press(Key::f2), ext(60)},
      {"F5", press(Key::f5), ext(63)},
      {"F9", press(Key::f9), ext(67)},
      {"F10", press(Key::f10), ext(68)},
      {"F11", press(Key::f11), ext(133)},
      {"F12", press(Key::f12), ext(134)},
      {"Up held down", press(Key::up, 0, {.repeat = true}), ext(72)},
      // The keypad without Num Lock is a cursor block; with it, its digits come as text.
      {"keypad 8", press(Key::kp_8), ext(72)},
      {"keypad 2", press(Key::kp_2), ext(80)},
      {"keypad 4", press(Key::kp_4), ext(75)},
      {"keypad 6", press(Key::kp_6), ext(77)},
      {"keypad 7", press(Key::kp_7), ext(71)},
      {"keypad 1", press(Key::kp_1), ext(79)},
      {"keypad 9", press(Key::kp_9), ext(73)},
      {"keypad 3", press(Key::kp_3), ext(81)},
      {"keypad 0", press(Key::kp_0), ext(82)},
      {"keypad .", press(Key::kp_period), ext(83)},
      {"keypad 5", press(Key::kp_5), none},
      {"keypad 8, Num Lock", press(Key::kp_8, 0, num), none},
      {"keypad ., Num Lock", press(Key::kp_period, 0, num), none},
      {"Shift+keypad 8, Num Lock", press(Key::kp_8, 0, {.shift = true, .num_lock = true}), ext(72)},
      {"Shift+keypad 8", press(Key::kp_8, 0, shift), none},
      // Ctrl with a letter gives its control code, in either layout case.
      {"Ctrl+A", press(Key::other, U'a', ctrl), chr(1)},
      {"Ctrl+C", press(Key::other, U'c', ctrl), chr(3)},
      {"Ctrl+Z", press(Key::other, U'z', ctrl), chr(26)},
      {"Ctrl+Shift+W", press(Key::other, U'w', {.shift = true, .ctrl = true}), chr(23)},
      {"Ctrl+W, upper-case key code", press(Key::other, U'W', ctrl), chr(23)},
      {"Ctrl+[", press(Key::other, U'[', ctrl), chr(27)},
      {"Ctrl+]", press(Key::other, U']', ctrl), chr(29)},
      {"Ctrl+1", press(Key::other, U'1', ctrl), none},
      {"Ctrl+Alt+Q (AltGr on some systems)", press(Key::other, U'q', {.ctrl = true, .alt = true}),
       none},
      // Character keys leave their code to the text input, so nothing doubles.
      {"letter", press(Key::other, U'w'), none},
      {"Shift+letter", press(Key::other, U'w', shift), none},
      {"Alt+letter", press(Key::other, U'w', alt), none},
      {"non-ASCII letter", press(Key::other, U'\u00E9'), none},
      // Modifiers alone, and keys the PC had no code for.
      {"Shift alone", press(Key::other, 0, shift), none},
      {"Ctrl alone", press(Key::other, 0, ctrl), none},
      {"a key without a character", press(Key::other), none},
      // Alt+Enter belongs to the window.
      {"Alt+Enter", press(Key::enter, 0, alt), fullscreen},
      {"Alt+keypad Enter", press(Key::kp_enter, 0, alt), fullscreen},
      {"Alt+Enter held down", press(Key::enter, 0, {.alt = true, .repeat = true}), none},
      // So do PrintScreen and Pause, which the PC's keyboard handler kept for itself.
      {"PrintScreen", press(Key::print_screen), {Kind::screenshot, 0}},
      {"Ctrl+PrintScreen", press(Key::print_screen, 0, ctrl), {Kind::screenshot, 0}},
      {"PrintScreen held down", press(Key::print_screen, 0, {.repeat = true}), none},
      {"Pause", press(Key::pause), {Kind::pause, 0}},
      {"Pause held down", press(Key::pause, 0, {.repeat = true}), none},
  };
  for (const Case& c : cases) {
    const Action got = on_key_down(c.event);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(got, c.want) << c.name << ": got " << describe(got) << ", want " << describe(c.want);
  }
}

// A back end finds the key by the HID usage (SDL) or by the KeyboardEvent.code name (a
// browser); both must name the same physical key.
TEST(KeyTable, UsagesAndBrowserNamesFindTheSameKeys) {
  namespace kt = platform::keytable;
  struct Lookup {
    unsigned usage;
    std::string_view code;
    Key want;
  };
  // Letters, Space and Shift have no Key of their own here: they share Key::other with a usage
  // that matches nothing, such as 0x10000.
  const Lookup cases[] = {
      {0x28, "Enter", Key::enter},
      {0x58, "NumpadEnter", Key::kp_enter},
      {0x2B, "Tab", Key::tab},
      {0x52, "ArrowUp", Key::up},
      {0x50, "ArrowLeft", Key::left},
      {0x4C, "Delete", Key::del},
      {0x3A, "F1", Key::f1},
      {0x45, "F12", Key::f12},
      {0x62, "Numpad0", Key::kp_0},
      {0x63, "NumpadDecimal", Key::kp_period},
      {0x46, "PrintScreen", Key::print_screen},
      {0x48, "Pause", Key::pause},
      {0x04, "KeyA", Key::other},
      {0x2C, "Space", Key::other},
      {0xE1, "ShiftLeft", Key::other},
      {0x10000, "", Key::other},
  };
  for (const Lookup& c : cases) {
    // The two lookups are checked apart, so a failure shows which of them is wrong.
    EXPECT_EQ(kt::key_of_usage(c.usage), c.want) << "usage " << c.usage;
    EXPECT_EQ(kt::key_of_code(c.code), c.want) << "code " << c.code;
  }
  // A usage or name given twice would leave one of the keys unreachable.
  std::set<unsigned> usages;
  std::set<std::string_view> codes;
  for (const kt::Entry& e : kt::entries) {
    // insert returns false in second when the value is already in the set, which is how a repeat
    // shows.
    EXPECT_TRUE(usages.insert(e.usage).second) << "usage " << e.usage << " twice";
    EXPECT_TRUE(codes.insert(e.code).second) << "code " << e.code << " twice";
    // Looking each entry up by its own usage covers the keys that the sample above leaves out.
    EXPECT_EQ(kt::key_of_usage(e.usage), e.key) << e.code;
  }
}

}  // namespace
