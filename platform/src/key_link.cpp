#include "platform/key_link.h"

#include <array>
#include <cstdint>

#include "platform/base64.h"
#include "platform/printable.h"

namespace platform {

namespace {

constexpr std::string_view alphabet = base64_digits(Base64::url);

// Each byte's value in the alphabet, or -1.
constexpr std::array<std::int8_t, 256> values() {
  std::array<std::int8_t, 256> out{};
  out.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    out[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return out;
}
constexpr std::array<std::int8_t, 256> value_of = values();

}  // namespace

std::string link_of_keys(std::string_view text) {
  std::string out;
  out.reserve(base64_size(text.size(), Base64::url));
  append_base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out, Base64::url);
  return out;
}

bool keys_of_link(std::string_view link, std::vector<ScriptKey>& keys, std::string& problem) {
  keys.clear();
  // Padding is not written, but a link that a person or a tool padded is the same link.
  while (link.ends_with('=')) link.remove_suffix(1);
  if (link.size() > base64_size(max_script_bytes, Base64::url)) {
    problem = "more than " + std::to_string(max_script_bytes) + " bytes of keys";
    return false;
  }
  std::string text;
  text.reserve(link.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < link.size(); ++i) {
    const int v = value_of[static_cast<unsigned char>(link[i])];
    if (v < 0) {
      problem = "character " + std::to_string(i + 1) + " of the link, '" +
                printable(link.substr(i, 1)) + "', is not one a link of keys holds";
      return false;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      text += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // A last group of one character holds less than a byte.
  if (link.size() % 4 == 1) {
    problem = "the link is cut short";
    return false;
  }
  return parse_keys_file(text, keys, problem);
}

}  // namespace platform
