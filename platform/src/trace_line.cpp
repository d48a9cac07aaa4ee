#include "trace_line.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <utility>

#include "platform/printable.h"

namespace platform::detail {

// Capacity at least doubles: with 250 of 256 characters used, asking for 20 more gives 512. The
// old text is copied before large_ is replaced, since buf_ may already point into it.
void TraceLine::reserve(std::size_t more) {
  if (capacity_ - len_ >= more) return;
  std::string bigger(std::max(len_ + more, 2 * capacity_), '\0');
  std::copy_n(buf_, len_, bigger.data());
  large_ = std::move(bigger);
  buf_ = large_.data();
  capacity_ = large_.size();
}

TraceLine& TraceLine::text(std::string_view s) {
  reserve(s.size());
  std::copy_n(s.data(), s.size(), buf_ + len_);
  len_ += s.size();
  return *this;
}

// 20 characters hold any 64-bit integer and its sign.
template <class Integer>
TraceLine& TraceLine::integer(Integer value) {
  reserve(20);
  len_ = static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + capacity_, value).ptr - buf_);
  return *this;
}

TraceLine& TraceLine::number(long long value) {
  return integer(value);
}

TraceLine& TraceLine::unsigned_number(unsigned long long value) {
  return integer(value);
}

TraceLine& TraceLine::quoted(std::string_view s) {
  // escape checks no bounds, so this count must match what it writes, plus the two quotes.
  reserve(escaped_size(s) + 2);
  char* p = buf_ + len_;
  *p++ = '"';
  p = escape(s, p);
  *p++ = '"';
  len_ = static_cast<std::size_t>(p - buf_);
  return *this;
}

namespace {

// Zero means there is no short form. Callers test this before plain, because the quote and the
// backslash also lie in the plain range.
char short_escape(unsigned char c) {
  switch (c) {
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\\':
      return '\\';
    case '"':
      return '"';
    default:
      return 0;
  }
}

bool plain(unsigned char c) {
  return c >= 32 && c <= 126;
}

}  // namespace

std::size_t escaped_size(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A letter, a newline and a byte of value 1 count 1 + 2 + 4 = 7.
    n += short_escape(c) != 0 ? 2 : plain(c) ? 1 : 4;
  }
  return n;
}

char* escape(std::string_view text, char* out) {
  static constexpr char hex[] = "0123456789abcdef";
  for (const char ch : text) {
    // Where char is signed, a byte above 127 would otherwise give a negative index into the hex
    // digits.
    const auto c = static_cast<unsigned char>(ch);
    if (const char e = short_escape(c); e != 0) {
      *out++ = '\\';
      *out++ = e;
    } else if (plain(c)) {
      *out++ = ch;
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 15];
    }
  }
  return out;
}

}  // namespace platform::detail

namespace platform {

namespace {

// The length of the well-formed UTF-8 sequence of two or more bytes that starts
// `text`, or 0: an ASCII byte, a stray or truncated one, an overlong form, a surrogate,
// a code point past U+10FFFF, and a C1 control (U+0080 to U+009F, which terminals
// obey as they do ESC) all give 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80;   // the range of the second byte, narrowed where the lead
  unsigned char high = 0xbf;  // alone would allow an overlong or excluded form
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
    if (lead == 0xc2) low = 0xa0;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return n;
}

bool utf8_locale() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) {
  // Characters are kept as they are only where the terminal reads them as such.
  const bool keep_utf8 = utf8_locale();
  std::string out;
  std::size_t shown = 0;  // characters so far, one for each escape or UTF-8 sequence
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = keep_utf8 ? utf8_sequence(text.substr(i)) : 0;
    if (n != 0) {
      if (shown + 1 > limit) break;
      out.append(text.substr(i, n));
      shown += 1;
      i += n;
      continue;
    }
    char escaped[4] = {text[i]};
    // A message quotes with '...' or not at all: a double quote is a character as any
    // other there, and only a trace's text escapes it.
    const char* end = text[i] == '"' ? escaped + 1 : detail::escape(text.substr(i, 1), escaped);
    const auto size = static_cast<std::size_t>(end - escaped);
    if (shown + size > limit) break;
    out.append(escaped, size);
    shown += size;
    ++i;
  }
  if (i < text.size()) out += "...";
  return out;
}

std::string printable_path(std::string_view text) {
  return printable(text, PATH_MAX);
}

}  // namespace platform
