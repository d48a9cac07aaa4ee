// Base64 (RFC 4648): the terminal's kitty images in its standard form, the page's Share
// links in its URL-safe form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class Base64 : std::uint8_t {
  standard,  // A-Z a-z 0-9 + /, padded with '=' to a multiple of four characters
  url,       // A-Z a-z 0-9 - _, without padding: nothing in it is escaped in an address
};

// The characters of each form, in the order of their values.
inline constexpr const char* base64_digits(Base64 form) {
  return form == Base64::standard
             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

// How many characters `n` bytes take in `form`.
inline constexpr std::size_t base64_size(std::size_t n, Base64 form) {
  if (form == Base64::standard) return (n + 2) / 3 * 4;
  return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

// Appends the base64 form of `n` bytes.
void append_base64(const std::uint8_t* data, std::size_t n, std::string& out,
                   Base64 form = Base64::standard);

}  // namespace platform
