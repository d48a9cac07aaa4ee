/*
 * Converts scripted key presses between text and a list, and plays such a list into a key buffer.
 * read_keys_file loads a bounded amount of text and hands it to parse_keys_file, which checks the
 * header, splits the rest into tokens and gives each to parse_key with the moment of the key
 * before it. format_keys_file writes a list in the same notation. KeyPresser walks a list once
 * through one index, so it relies on moments that do not decrease.
 */
#include "session/key_script.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/printable.h"

namespace platform {

// Takes the key at the index without a bounds check, so a caller must first know that one is left.
void KeyPresser::press(KeyBuffer& buffer) {
  const ScriptKey& key = (*keys_)[next_++];
  if (key.quit) {
    buffer.request_quit();
  } else {
    buffer.push_char(key.code);
  }
}

void KeyPresser::reach(Moment now, KeyBuffer& buffer) {
  while (next_ < keys_->size() && (*keys_)[next_].at <= now) press(buffer);
}

// Jumps to the next key's moment even when that is later than now. With keys at 3, 3, 5 and 9, a
// call at 1 presses both 3s; a call at 5 presses both 3s and then the 5, leaving the 9.
bool KeyPresser::next(Moment now, KeyBuffer& buffer) {
  if (done()) return false;
  const Moment moment = (*keys_)[next_].at;
  while (next_ < keys_->size() && (*keys_)[next_].at == moment) press(buffer);
  reach(now, buffer);
  return true;
}

namespace {

enum class Count { ok, malformed, too_late };

// A decimal count of at most max_moment.
Count parse_count(std::string_view text, unsigned long& value) {
  // Checking for digits first makes a long number with a stray letter malformed; from_chars alone
  // could report it as out of range.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return Count::malformed;
  }
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc::result_out_of_range || (ec == std::errc{} && value > max_moment)) {
    return Count::too_late;
  }
  return ec == std::errc{} && ptr == end ? Count::ok : Count::malformed;
}

// "T" (T >= 1) or "T+H" (H >= 1).
Count parse_moment(std::string_view text, Moment& at) {
  const auto plus = text.find('+');
  if (plus == std::string_view::npos) {
    at.wait = 0;
    const Count kbhit = parse_count(text, at.kbhit);
    return kbhit == Count::ok && at.kbhit < 1 ? Count::malformed : kbhit;
  }
  const Count kbhit = parse_count(text.substr(0, plus), at.kbhit);
  const Count wait = parse_count(text.substr(plus + 1), at.wait);
  // A malformed half outranks one that is too large, so "x+1" is malformed whatever the other
  // number is. T may be 0 in this form: "0+5" passes, while "0" alone does not.
  if (kbhit == Count::malformed || wait == Count::malformed) return Count::malformed;
  if (kbhit == Count::ok && wait == Count::ok) return at.wait < 1 ? Count::malformed : Count::ok;
  return Count::too_late;
}

}  // namespace

bool parse_key(std::string_view token, Moment previous, ScriptKey& key, std::string& problem) {
  const auto bad = [&] {
    problem = "malformed key: '" + printable(token) + "'";
    return false;
  };
  std::string_view code_part = token;
  // A key with no time of its own keeps the moment of the key before it.
  key = ScriptKey{0, false, previous};
  bool timed = false;
  // The at-sign that starts the moment is the last one, so "#64@3" and "x@3" both
  // parse; a lone "@" is not a key.
  if (const auto at = token.rfind('@'); at != std::string_view::npos && at > 0) {
    const Count moment = parse_moment(token.substr(at + 1), key.at);
    if (moment == Count::too_late) {
      problem =
          "key moment later than " + std::to_string(max_moment) + ": '" + printable(token) + "'";
      return false;
    }
    if (moment != Count::ok) return bad();
    code_part = token.substr(0, at);
    timed = true;
  }
  if (code_part.size() == 1) {
    const auto c = static_cast<unsigned char>(code_part[0]);
    // The two signs of the notation must be written by number, as #35 and #64.
    if (c < 32 || c > 126 || c == '#' || c == '@') return bad();
    key.code = c;
  } else if (code_part == "#quit") {
    // Tested before the numeric form, which would reject the word as malformed.
    key.quit = true;
  } else if (code_part.size() > 1 && code_part[0] == '#') {
    unsigned long n = 0;
    if (parse_count(code_part.substr(1), n) != Count::ok || n > 255) return bad();
    key.code = static_cast<std::uint8_t>(n);
  } else {
    return bad();
  }
  if (timed && key.at < previous) {
    problem = "key times must not decrease: '" + printable(token) + "'";
    return false;
  }
  return true;
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

bool parse_keys_file(std::string_view text, std::vector<ScriptKey>& keys, std::string& problem) {
  keys.clear();
  unsigned long line = 1;
  // The line is captured by reference, so a message carries the line reached when it fails. No
  // partial list survives a failure.
  const auto fail = [&](const std::string& reason) {
    problem = std::to_string(line) + ": " + reason;
    keys.clear();
    return false;
  };
  if (text.size() > max_script_bytes) {
    return fail("more than " + std::to_string(max_script_bytes) + " bytes");
  }
  // Editors on some systems begin every UTF-8 file they save with a byte-order mark; it
  // is invisible in them and says nothing here, so a file that has one is read as the
  // same file without it.
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  const std::string_view first = text.substr(0, text.find('\n'));
  std::string_view header = first;
  while (!header.empty() && is_space(header.back())) header.remove_suffix(1);
  if (header != keys_header) {
    if (header.starts_with("# stickwalk keys ")) {
      // 17 is the length of the prefix just matched, so only the version is quoted.
      return fail("keys file version '" + printable(header.substr(17)) +
                  "' is not supported (this program reads version 1)");
    }
    return fail("not a stickwalk keys file: its first line is not '" + std::string(keys_header) +
                "' but '" + printable(first) + "'");
  }
  std::size_t i = first.size();
  Moment previous{};
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (is_space(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != '\n' && !is_space(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    // Only a "#" standing alone opens a comment: "# note" is skipped, but "#note" goes on to
    // parse_key and is malformed.
    if (token == "#") {  // a comment, to the line's end
      while (end < text.size() && text[end] != '\n') ++end;
      i = end;
      continue;
    }
    for (const char b : token) {
      const auto u = static_cast<unsigned char>(b);
      if (u < 32 || u > 126)
        return fail("byte outside printable text in '" + printable(token) + "'");
    }
    if (keys.size() == max_script_keys) {
      return fail("more than " + std::to_string(max_script_keys) + " keys, at '" +
                  printable(token) + "'");
    }
    ScriptKey key;
    std::string reason;
    if (!parse_key(token, previous, key, reason)) return fail(reason);
    previous = key.at;
    keys.push_back(key);
    i = end;
  }
  return true;
}

bool read_keys_file(const std::string& path, std::vector<ScriptKey>& keys, std::string& problem) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "standard input" : printable_path(path);
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    problem = name + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than a file may hold tells a file that is too long, without reading
  // the rest of it (a device that never ends, say).
  std::string text(max_script_bytes + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), in);
  const bool failed = std::ferror(in) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  if (!from_stdin) std::fclose(in);
  if (failed) {
    problem = name + ": " + std::strerror(err);
    return false;
  }
  // When the extra byte was read too, the text is one over the limit and parse_keys_file refuses
  // it.
  text.resize(got);
  if (!parse_keys_file(text, keys, problem)) {
    // The problem already begins with its line, which gives "name:3: reason".
    problem = name + ":" + problem;
    return false;
  }
  return true;
}

namespace {

void append_number(std::string& out, unsigned long n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

}  // namespace

// Writes a moment only where it changes, as parse_key lets untimed keys inherit it: keys at 3, 3
// and 5+2 become "a@3 b c@5+2".
std::string format_keys_file(const std::vector<ScriptKey>& keys) {
  std::string out(keys_header);
  out += '\n';
  std::size_t line_start = out.size();
  Moment previous{};
  // A key without a character comes as two codes, 0 and its scan code; the scan code is
  // written as a number too (`#0 #72`, not `#0 H`), since it is no character typed.
  bool scan_code_next = false;
  for (const ScriptKey& key : keys) {
    std::string token;
    const bool scan_code = scan_code_next && !key.quit;
    // A 0 that is itself a scan code does not start another pair: codes 0, 0, 72 give "#0 #0 H".
    scan_code_next = !key.quit && !scan_code && key.code == 0;
    if (key.quit) {
      token = "#quit";
    } else if (!scan_code && key.code > 32 && key.code < 127 && key.code != '#' &&
               key.code != '@') {
      token = static_cast<char>(key.code);
    } else {
      // A space must come out as #32, since a bare one would separate tokens, and a bare "#" would
      // be read back as a comment.
      token = "#";
      append_number(token, key.code);
    }
    if (key.at != previous) {
      token += '@';
      append_number(token, key.at.kbhit);
      if (key.at.wait != 0) {
        token += '+';
        append_number(token, key.at.wait);
      }
      previous = key.at;
    }
    if (out.size() > line_start) {
      // The 1 is the joining space: after 68 characters a token of 3 still fits in 72, and one of
      // 4 starts a new line.
      if (out.size() - line_start + 1 + token.size() > 72) {
        out += '\n';
        line_start = out.size();
      } else {
        out += ' ';
      }
    }
    out += token;
  }
  if (out.size() > line_start) out += '\n';
  return out;
}

}  // namespace platform
