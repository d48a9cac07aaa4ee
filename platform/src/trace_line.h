// Formatting of trace lines: `name(arg,arg)`, integers in decimal, no spaces, text in
// double quotes with escapes. Built in a buffer on the stack; only a text argument too
// long for it moves the line to the heap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail {

class TraceLine {
 public:
  TraceLine() = default;
  TraceLine(const TraceLine&) = delete;
  TraceLine& operator=(const TraceLine&) = delete;

  TraceLine& text(std::string_view s);
  TraceLine& number(long long value);
  TraceLine& unsigned_number(unsigned long long value);
  // The text in double quotes, escaped (see escape()).
  TraceLine& quoted(std::string_view s);

  std::string_view view() const { return {buf_, len_}; }

 private:
  // Makes room for `more` characters.
  void reserve(std::size_t more);
  template <class Integer>
  TraceLine& integer(Integer value);

  char small_[256];
  std::string large_;
  char* buf_ = small_;
  std::size_t capacity_ = sizeof small_;
  std::size_t len_ = 0;
};

// The length of `text` once escaped: \t, \n, \\, \" and \xHH (two lower-case hex
// digits) for every other byte outside 32-126.
std::size_t escaped_size(std::string_view text);
// Writes the escaped text at `out`, which has room for escaped_size(text) characters;
// returns the end of what was written.
char* escape(std::string_view text, char* out);

}  // namespace platform::detail
