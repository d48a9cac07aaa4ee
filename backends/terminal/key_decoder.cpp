#include "key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/keymap.h"

namespace platform::term {

namespace {

constexpr unsigned char esc = 0x1B;

// PC scan codes of the keys that have no character.
constexpr std::uint8_t scan_f1 = 59, scan_f2 = 60, scan_f3 = 61, scan_f4 = 62, scan_f5 = 63,
                       scan_f6 = 64, scan_f7 = 65, scan_f8 = 66, scan_f9 = 67, scan_f10 = 68,
                       scan_f11 = 133, scan_f12 = 134, scan_home = 71, scan_up = 72,
                       scan_page_up = 73, scan_left = 75, scan_right = 77, scan_end = 79,
                       scan_down = 80, scan_page_down = 81, scan_insert = 82, scan_delete = 83,
                       scan_back_tab = 15;

struct Final {
  char letter;
  std::uint8_t scan;
};

// ESC [ <letter> and ESC O <letter>, with or without a modifier parameter (ESC [ 1;5 A):
// the cursor keys, and F1-F4 as xterm sends them.
constexpr std::array<Final, 11> by_letter{{
    {'A', scan_up},
    {'B', scan_down},
    {'C', scan_right},
    {'D', scan_left},
    {'H', scan_home},
    {'F', scan_end},
    {'P', scan_f1},
    {'Q', scan_f2},
    {'R', scan_f3},
    {'S', scan_f4},
    {'Z', scan_back_tab},  // Shift+Tab
}};

struct Numbered {
  int number;
  std::uint8_t scan;
};

// ESC [ <number> ~ (VT220 style, what xterm, tmux, screen and the Linux console send for
// the editing block and the F-keys; rxvt's 7 and 8 for Home and End).
constexpr std::array<Numbered, 20> by_number{{
    {1, scan_home},      {2, scan_insert}, {3, scan_delete}, {4, scan_end},  {5, scan_page_up},
    {6, scan_page_down}, {7, scan_home},   {8, scan_end},    {11, scan_f1},  {12, scan_f2},
    {13, scan_f3},       {14, scan_f4},    {15, scan_f5},    {17, scan_f6},  {18, scan_f7},
    {19, scan_f8},       {20, scan_f9},    {21, scan_f10},   {23, scan_f11}, {24, scan_f12},
}};

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
constexpr std::array<std::uint8_t, 5> linux_f_keys{scan_f1, scan_f2, scan_f3, scan_f4, scan_f5};

std::uint8_t letter_scan(unsigned char c) {
  for (const Final& f : by_letter) {
    if (f.letter == static_cast<char>(c)) return f.scan;
  }
  return 0;
}

std::uint8_t number_scan(int n) {
  for (const Numbered& k : by_number) {
    if (k.number == n) return k.scan;
  }
  return 0;
}

// Bytes in a UTF-8 sequence that begins with `lead` (1 for anything that cannot begin one).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

void push_byte(unsigned char c, KeyBuffer& keys) {
  if (c == 0x7F) {
    keys.push_char(8);  // the terminal's Backspace; the PC's gives 8
  } else if (c != 0) {
    keys.push_char(c);
  }
}

// The numbers of a parameter list ("63;1;4"), an empty one as 0; at most `out.size()`.
template <std::size_t N>
std::size_t numbers(std::string_view params, std::array<int, N>& out) {
  std::size_t n = 0;
  int value = 0;
  for (std::size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';' || params[i] == ':') {
      if (n < N) out[n++] = value;
      value = 0;
    } else if (params[i] >= '0' && params[i] <= '9') {
      value = std::min(value * 10 + (params[i] - '0'), 1 << 20);
    }
  }
  return n;
}

}  // namespace

bool KeyDecoder::reply(unsigned char marker, unsigned char last, std::string_view params) {
  std::array<int, 24> p{};
  const std::size_t n = numbers(params, p);
  if (marker == '?' && last == 'c') {
    // Primary device attributes: the terminal's class, then what it has.
    replies_.attributes = true;
    for (std::size_t i = 1; i < n; ++i) replies_.sixels = replies_.sixels || p[i] == 4;
    return true;
  }
  if (marker == '>' && last == 'c') return true;  // secondary attributes: nothing for us
  if (marker == '?' && last == 'S') {
    // Graphics attributes: item 1 (colour registers), status 0 (success), the value.
    if (n >= 3 && p[0] == 1 && p[1] == 0) replies_.colour_registers = p[2];
    return true;
  }
  if (marker == 0 && last == 't') {
    // Window reports; no key ends a sequence with 't'.
    if (n >= 3 && p[0] == 6) {
      replies_.cell_h = p[1];
      replies_.cell_w = p[2];
    } else if (n >= 3 && p[0] == 4) {
      replies_.window_h = p[1];
      replies_.window_w = p[2];
    }
    return true;
  }
  return false;
}

void KeyDecoder::string_byte(unsigned char b) {
  if (string_esc_ || b == 0x07) {  // ESC \ or BEL ends it
    string_end();
    return;
  }
  if (b == esc) {
    string_esc_ = true;
    return;
  }
  if (string_len_ < string_bytes_.size()) string_bytes_[string_len_++] = static_cast<char>(b);
}

void KeyDecoder::string_end() {
  const std::string_view s(string_bytes_.data(), string_len_);
  if (string_ == '_' && s.starts_with('G')) {
    // A kitty graphics answer: "Gi=<id>[,...];OK" or ";<error>".
    const std::size_t semi = s.find(';');
    const std::string_view fields = s.substr(1, semi == std::string_view::npos ? s.npos : semi - 1);
    const std::string id = "i=" + std::to_string(kitty_query_id);
    bool ours = false;
    for (std::size_t at = 0; at <= fields.size();) {
      const std::size_t comma = std::min(fields.find(',', at), fields.size());
      ours = ours || fields.substr(at, comma - at) == id;
      at = comma + 1;
    }
    if (ours && semi != std::string_view::npos && s.substr(semi + 1).starts_with("OK")) {
      replies_.kitty = true;
    }
  }
  string_ = 0;
  string_len_ = 0;
  string_esc_ = false;
}

void KeyDecoder::drop(std::size_t n) {
  std::memmove(held_bytes_.data(), held_bytes_.data() + n, held_ - n);
  held_ -= n;
}

void KeyDecoder::feed(std::string_view bytes, Time now, KeyBuffer& keys) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (string_ != 0) {
      if (!string_esc_ || b == '\\') {
        string_byte(b);
        continue;
      }
      // An Esc in a string that is not its terminator begins something new: the string
      // was cut short, and is dropped.
      reset();
      held_bytes_[held_++] = esc;
    }
    if (discarding_) {
      // The rest of a sequence too long to be a key's, up to and with its final byte.
      if (b < 0x20 || b > 0x3F) discarding_ = false;
      if (b >= 0x20 && b <= 0x7E) continue;
    }
    if (held_ == held_bytes_.size()) {
      held_ = 0;
      discarding_ = true;
      if (b >= 0x20 && b <= 0x3F) continue;
      discarding_ = false;
      if (b <= 0x7E && b >= 0x40) continue;
    }
    held_bytes_[held_++] = b;
    while (held_ > 0 && step(keys, false)) {
    }
  }
  if (pending()) deadline_ = now + sequence_wait;
}

void KeyDecoder::expire(Time now, KeyBuffer& keys) {
  if (!pending() || now < deadline_) return;
  if (string_ != 0) {
    // Never ended: not an answer after all, but Esc and the keys typed after it.
    keys.push_char(27);
    push_byte(string_, keys);
    for (std::size_t i = 0; i < string_len_; ++i) {
      push_byte(static_cast<unsigned char>(string_bytes_[i]), keys);
    }
    string_ = 0;
    string_len_ = 0;
    string_esc_ = false;
  }
  while (held_ > 0) step(keys, true);
}

// `final`: no more bytes will come for what is held, so an unfinished sequence is
// taken as the keys typed (Esc, then the rest as characters).
bool KeyDecoder::step(KeyBuffer& keys, bool final) {
  const unsigned char* b = held_bytes_.data();
  const unsigned char first = b[0];
  if (first == esc) {
    if (held_ == 1) {
      if (!final) return false;
      keys.push_char(27);
      drop(1);
      return true;
    }
    if (!final && (b[1] == '_' || b[1] == 'P' || b[1] == ']')) {
      // APC, DCS, OSC: a string up to ST, which only a terminal's answer sends.
      string_ = b[1];
      string_len_ = 0;
      string_esc_ = false;
      drop(2);
      return true;
    }
    if (b[1] == 'O') {  // SS3: one letter follows
      if (held_ < 3) {
        if (!final) return false;
      } else {
        const std::uint8_t scan = letter_scan(b[2]);
        if (scan != 0) keys.push_extended(scan);
        drop(3);
        return true;
      }
    } else if (b[1] == '[') {
      if (held_ >= 3 && b[2] == '[') {  // the Linux console's F-keys
        if (held_ >= 4) {
          if (b[3] >= 'A' && b[3] <= 'E') keys.push_extended(linux_f_keys[b[3] - 'A']);
          drop(4);
          return true;
        }
        if (!final) return false;
      } else {
        // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, one final 0x40-0x7E.
        std::size_t i = 2;
        while (i < held_ && b[i] >= 0x20 && b[i] <= 0x3F) ++i;
        if (i < held_ && b[i] >= 0x40 && b[i] <= 0x7E) {
          const unsigned char last = b[i];
          // A private marker (< = > ?) before the parameters: never a key's.
          const unsigned char marker = b[2] >= 0x3C && b[2] <= 0x3F ? b[2] : 0;
          const std::size_t from = marker != 0 ? 3 : 2;
          if (reply(marker, last,
                    {reinterpret_cast<const char*>(b + from), i > from ? i - from : 0})) {
            drop(i + 1);
            return true;
          }
          int number = 0;  // the first parameter
          for (std::size_t p = 2; p < i && b[p] >= '0' && b[p] <= '9'; ++p) {
            number = std::min(number * 10 + (b[p] - '0'), 1000);
          }
          const std::uint8_t scan = last == '~' ? number_scan(number) : letter_scan(last);
          // A sequence for a key the PC keyboard did not have gives nothing.
          if (scan != 0) keys.push_extended(scan);
          drop(i + 1);
          return true;
        }
        if (i == held_ && !final) return false;
        // Not a sequence after all: fall through to Esc and the bytes as typed.
      }
    }
    // Esc followed by anything else (Alt with a key, or Esc typed just before it).
    keys.push_char(27);
    drop(1);
    return true;
  }
  if (first < 0x80) {
    push_byte(first, keys);
    drop(1);
    return true;
  }
  const std::size_t length = utf8_length(first);
  if (held_ < length && !final) {
    // A continuation byte that is no continuation ends it early.
    bool broken = false;
    for (std::size_t i = 1; i < held_; ++i) broken = broken || (b[i] & 0xC0) != 0x80;
    if (!broken) return false;
  }
  std::string_view text(reinterpret_cast<const char*>(b), std::min(length, held_));
  const std::size_t before = text.size();
  const std::uint8_t code = keymap::text_code(keymap::next_char(text));
  if (code != 0) keys.push_char(code);
  drop(before - text.size());
  return true;
}

}  // namespace platform::term
