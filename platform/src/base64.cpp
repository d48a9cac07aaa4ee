/*
 * Appends bytes to a string as base64, three bytes to four digits, with a shorter last group.
 */
#include "platform/base64.h"

namespace platform {

void append_base64(const std::uint8_t* data, std::size_t n, std::string& out, Base64 form) {
  const char* const digits = base64_digits(form);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < n) {
    const bool two = i + 1 < n;
    // Missing bytes count as zero bits: a lone 0xFF gives digits 63 and 48, then "==" in the
    // standard form only.
    const unsigned v = (unsigned{data[i]} << 16) | (two ? unsigned{data[i + 1]} << 8 : 0u);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    if (two) out += digits[(v >> 6) & 63];
    if (form == Base64::standard) out += two ? "=" : "==";
  }
}

}  // namespace platform
