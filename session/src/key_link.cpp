#include "session/key_link.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/base64.h"
#include "platform/printable.h"
#include "session/crc32.h"

namespace platform {

namespace {

constexpr std::string_view alphabet = base64_digits(Base64::url);
constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::size_t check_digits = 8;
constexpr const char* cut_short = "the link is cut short";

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

std::string bad_character(std::string_view link, std::size_t i) {
  return "character " + std::to_string(i + 1) + " of the link, '" + printable(link.substr(i, 1)) +
         "', is not one a link of keys holds";
}

// The text of a link's base64url part, which begins at `offset` in the whole link (for
// the position of a bad character). False with the reason.
bool decode(std::string_view link, std::size_t offset, std::string& text, std::string& problem) {
  std::string_view data = link.substr(offset);
  // Padding is not written, but a link that a person or a tool padded is the same link.
  while (data.ends_with('=')) data.remove_suffix(1);
  if (data.size() > base64_size(max_script_bytes, Base64::url)) {
    problem = "more than " + std::to_string(max_script_bytes) + " bytes of keys";
    return false;
  }
  text.clear();
  text.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const int v = value_of[static_cast<unsigned char>(data[i])];
    if (v < 0) {
      problem = bad_character(link, offset + i);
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
  if (data.size() % 4 == 1) {
    problem = cut_short;
    return false;
  }
  return true;
}

// The length and check of a link of the checked form, read from its head (up to
// its second '.'), and where its text begins; a field that ends early is a link cut
// short.
bool read_head(std::string_view link, std::size_t& length, std::uint32_t& check,
               std::size_t& data_at, std::string& problem) {
  const std::size_t dot = link.find('.');
  for (std::size_t i = 0; i < dot; ++i) {
    if (link[i] < '0' || link[i] > '9') {
      problem = bad_character(link, i);
      return false;
    }
  }
  const auto [end, ec] = std::from_chars(link.data(), link.data() + dot, length);
  if (dot == 0 || ec != std::errc{} || length > max_script_bytes) {
    problem = "more than " + std::to_string(max_script_bytes) + " bytes of keys";
    if (dot == 0) problem = bad_character(link, 0);
    return false;
  }
  const std::size_t second = link.find('.', dot + 1);
  const std::size_t check_end = second == std::string_view::npos ? link.size() : second;
  check = 0;
  for (std::size_t i = dot + 1; i < check_end; ++i) {
    const char c =
        link[i] >= 'A' && link[i] <= 'F' ? static_cast<char>(link[i] - 'A' + 'a') : link[i];
    const std::size_t digit = hex_digits.find(c);
    if (digit == std::string_view::npos || i - dot > check_digits) {
      problem = bad_character(link, i);
      return false;
    }
    check = check << 4 | static_cast<std::uint32_t>(digit);
  }
  if (second == std::string_view::npos || check_end - dot - 1 < check_digits) {
    problem = cut_short;
    return false;
  }
  data_at = second + 1;
  return true;
}

}  // namespace

std::string link_of_keys(std::string_view text) {
  std::string out = std::to_string(text.size());
  out += '.';
  const std::uint32_t check = crc32(text);
  for (int shift = 28; shift >= 0; shift -= 4) out += hex_digits[check >> shift & 0xF];
  out += '.';
  out.reserve(out.size() + base64_size(text.size(), Base64::url));
  append_base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out, Base64::url);
  return out;
}

bool keys_of_link(std::string_view link, std::vector<ScriptKey>& keys, std::string& problem) {
  keys.clear();
  std::string text;
  if (link.find('.') == std::string_view::npos) {
    // Digits alone are what is left of a link cut in its length (the text of a link of
    // the first form begins with the header, "IyBz").
    if (!link.empty() && link.find_first_not_of("0123456789") == std::string_view::npos) {
      problem = cut_short;
      return false;
    }
    // The first form: the text alone.
    if (!decode(link, 0, text, problem)) return false;
    return parse_keys_file(text, keys, problem);
  }
  std::size_t length = 0;
  std::uint32_t check = 0;
  std::size_t data_at = 0;
  if (!read_head(link, length, check, data_at, problem)) return false;
  // A last group of one character is a cut too: what comes before it says how much is
  // there.
  const bool whole_groups = decode(link, data_at, text, problem);
  if (!whole_groups && problem != cut_short) return false;
  if (!whole_groups || text.size() < length) {
    problem = "the link is cut short: it holds " + std::to_string(text.size()) + " of the " +
              std::to_string(length) + " bytes of its keys";
    return false;
  }
  if (text.size() > length || crc32(text) != check) {
    problem = "the link has been changed: its keys are not those it was made with";
    return false;
  }
  return parse_keys_file(text, keys, problem);
}

}  // namespace platform
