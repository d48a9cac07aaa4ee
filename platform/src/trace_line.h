// Formatting of trace lines: `name(arg,arg)`, integers in decimal, no spaces, text in
// double quotes with escapes. Built in fixed buffers, so recording allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::detail {

class TraceLine {
 public:
  // Room for a call name and five integers; text arguments go through escape() below.
  static constexpr std::size_t capacity = 128;

  TraceLine& text(std::string_view s);
  TraceLine& number(long long value);
  TraceLine& unsigned_number(unsigned long long value);

  std::string_view view() const { return {buf_, len_}; }

 private:
  char buf_[capacity];
  std::size_t len_ = 0;
};

// The length of `text` once escaped: \t, \n, \\, \" and \xHH (two lower-case hex
// digits) for every other byte outside 32-126.
std::size_t escaped_size(std::string_view text);
// Writes the escaped text at `out`, which has room for escaped_size(text) characters;
// returns the end of what was written.
char* escape(std::string_view text, char* out);

}  // namespace platform::detail
