// Key scripts: the keys of a session, each with the moment it is pressed, as the
// replay tool takes them on its command line and as a `.keys` file holds them. One
// parser for the replay tool, `stickwalk --play` and the page; one writer for
// `--save-keys` and the page's Share and Save.
//
// A moment counts the program's own steps, not time. `@T` is the T-th kbhit call
// (counting from 1 over the whole run), just before it reads the buffer. `@T+H` is the
// H-th wait after that call (`@0+H`: after the start), where a wait is a pose held on
// view, the one-second pause, or a getch that finds no key. Moments are ordered: every
// wait after the T-th kbhit call comes before the (T+1)-th call.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace platform {

struct Moment {
  unsigned long kbhit = 0;  // kbhit calls so far
  unsigned long wait = 0;   // waits since the last of them (0: at the call itself)
  auto operator<=>(const Moment&) const = default;
};

// The moments as a run reaches them: the same count for the trace device, a session
// being saved and one being played.
class MomentCounter {
 public:
  Moment kbhit() {
    ++now_.kbhit;
    now_.wait = 0;
    in_key_wait_ = false;
    return now_;
  }
  // A hold or the pause.
  Moment hold() {
    ++now_.wait;
    in_key_wait_ = false;
    return now_;
  }
  // getch waiting, `reads` being the buffer's reads so far: the calls of one wait (a
  // device may return before a key came) are one moment, and a getch that finds the
  // buffer empty again after taking a key is a wait of its own.
  Moment key_wait(unsigned long reads) {
    if (!in_key_wait_ || reads != key_wait_reads_) ++now_.wait;
    in_key_wait_ = true;
    key_wait_reads_ = reads;
    return now_;
  }
  Moment now() const { return now_; }

 private:
  Moment now_{};
  bool in_key_wait_ = false;
  unsigned long key_wait_reads_ = 0;
};

struct ScriptKey {
  std::uint8_t code = 0;
  // A quit request (the window closed, a signal): the keys waiting are dropped and
  // every later read gives Esc.
  bool quit = false;
  Moment at{};
};

// Presses a script's keys into the buffer as a run reaches their moments.
class KeyPresser {
 public:
  explicit KeyPresser(const std::vector<ScriptKey>& keys) : keys_(&keys) {}

  // Presses every key whose moment has come.
  void reach(Moment now, KeyBuffer& buffer);
  // getch waits with nothing in the buffer: the next key comes at once, whatever its
  // moment, with the keys of the same moment and any already due. False when no key
  // is left.
  bool next(Moment now, KeyBuffer& buffer);
  bool done() const { return next_ == keys_->size(); }

 private:
  void press(KeyBuffer& buffer);

  const std::vector<ScriptKey>* keys_;
  std::size_t next_ = 0;
};

// Limits on a script from outside (a file, a link).
inline constexpr std::size_t max_script_keys = 100000;
inline constexpr std::size_t max_script_bytes = 1000000;
// The latest moment a script may name, in kbhit calls (and in waits after one). A walk
// calls kbhit 15 times in 14 steps of two poses, so at the shortest pose time (20 ms) a
// day of walking is 86400 s / 0.56 s * 15 = 2,314,286 calls; ten million is more than
// four days of it (three weeks at the usual 100 ms), and a replay of that many ends in
// minutes where a moment of 2^64 - 1 would run for ages.
inline constexpr unsigned long max_moment = 10000000;

// The first line of a keys file.
inline constexpr std::string_view keys_header = "# stickwalk keys 1";
// UTF-8's byte-order mark, which a keys file may begin with.
inline constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";

// Parses one token (`w`, `#27`, `s@51`, `j@60+3`, `#quit`); the moment of a key
// without one is `previous`'s. False with a one-line reason naming the token.
bool parse_key(std::string_view token, Moment previous, ScriptKey& key, std::string& problem);

// Parses a keys file's text: the header line, then tokens separated by spaces, tabs
// and line ends; `#` followed by a space or the line's end starts a comment to the
// line's end. False with `problem` set to "LINE: reason 'TOKEN'" (the caller puts the
// file's name in front).
bool parse_keys_file(std::string_view text, std::vector<ScriptKey>& keys, std::string& problem);

// Reads and parses a keys file ("-": standard input), refusing more than
// max_script_bytes without reading on. False with "NAME:LINE: reason" or "NAME: reason".
bool read_keys_file(const std::string& path, std::vector<ScriptKey>& keys, std::string& problem);

// The keys as a file's text: the header, then the keys, each moment written only where
// it differs from the key's before, in lines of at most about 72 characters.
std::string format_keys_file(const std::vector<ScriptKey>& keys);

}  // namespace platform
