/*
 * Builds one trace line by appending to a buffer that grows on demand, and holds the escaping
 * rules shared with printable, which shortens text for messages. Each append reserves its space
 * first, because the writes that follow rely on that room.
 */
#include "trace_line.h"

#include <algorithm>
#include <charconv>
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

// The limit counts escaped characters without the closing dots, and an escape is never split. With
// a limit of 5, a, b and two newlines keep only the first newline: 4 characters, as the second
// would make 6.
std::string printable(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    char escaped[4];
    const char* end = detail::escape(text.substr(i, 1), escaped);
    const auto n = static_cast<std::size_t>(end - escaped);
    if (out.size() + n > limit) break;
    out.append(escaped, n);
  }
  if (i < text.size()) out += "...";
  return out;
}

}  // namespace platform
