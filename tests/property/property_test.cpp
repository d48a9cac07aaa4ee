// Random key scripts through the replay engine. Wherever the program waits for its next
// key (at start-up and after every command handler), the figure's state must be one the
// program can be in, and the screen below the menu must be empty or hold exactly the
// standing figure: the stride pose at (xpos, 200), facing dir, at the current scale.
//
// The scripts are seeded and reproducible. STICKWALK_PROPERTY_SEED sets the first
// script's seed (script i uses seed + i) and STICKWALK_PROPERTY_COUNT how many scripts
// run; a failing script is printed with its seed and as a replay command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "backends/trace/trace.h"
#include "figure/poses.h"
#include "motion/state.h"
#include "platform/device.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "replay.h"

namespace {

using platform::Framebuffer;

constexpr std::uint64_t default_seed = 20261222;
constexpr unsigned long default_count = 2000;
constexpr unsigned max_keys = 40;
// The menu's line of 8x16 character cells; the figure lives below it.
constexpr int console_height = 16;
constexpr std::int16_t ground = 200;

// splitmix64: the same numbers from the same seed with every compiler and library,
// which the standard distributions do not promise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool percent(unsigned p) { return below(100) < p; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view command_keys = "wtsjanWTSJAN";

bool is_command(int code) {
  return code > 0 && command_keys.find(static_cast<char>(code)) != std::string_view::npos;
}

// A key as the replay tool takes it: letters and digits as themselves, any other code
// as #N (so that the printed command line needs no shell quoting beyond the '#').
std::string key_token(int code, unsigned long at) {
  std::string token;
  const bool plain =
      (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if (plain) {
    token = static_cast<char>(code);
  } else {
    token = "#" + std::to_string(code);
  }
  if (at != 0) token += "@" + std::to_string(at);
  return token;
}

// Up to max_keys keys (an extended key, two codes, counts as one). Most are commands, in either
// case; the rest are any code 0-255, codes 128-255, and extended keys (0, then a scan code, pressed
// together). Each script has its own rate of keys that are no command (often none, so that it runs
// long), and may favour one command (so that, say, the scale reaches its limits). A key is pressed
// with the one before it or a few kbhit calls later, now and then much later.
// The script always ends with a key that is no command, late enough that the buffer
// has room for it (a command that waits takes at most two kbhit calls to be read,
// and the buffer holds 15 keys), so every run ends.
std::vector<std::string> make_script(std::uint64_t seed) {
  Random random(seed);
  const unsigned length = 1 + random.below(max_keys);
  const unsigned other_rate = std::array<unsigned, 4>{0, 0, 3, 15}[random.below(4)];
  const char favourite = command_keys[random.below(command_keys.size())];
  const unsigned favour = random.percent(50) ? 40 : 0;
  std::vector<std::string> keys;
  unsigned long at = 0;
  for (unsigned presses = 1; presses < length; ++presses) {
    unsigned long when = 0;
    if (random.percent(keys.empty() ? 50 : 70)) {
      const unsigned roll = random.below(100);
      at += roll < 50 ? random.below(9) : roll < 90 ? 9 + random.below(16) : 25 + random.below(60);
      at = std::max(at, 1ul);
      when = at;
    }
    if (!random.percent(other_rate)) {
      const char command =
          random.percent(favour) ? favourite : command_keys[random.below(command_keys.size())];
      keys.push_back(key_token(command, when));
      continue;
    }
    switch (random.below(3)) {
      case 0:
        keys.push_back(key_token(0, when));
        keys.push_back(key_token(static_cast<int>(random.below(256)), 0));
        break;
      case 1:
        keys.push_back(key_token(128 + static_cast<int>(random.below(128)), when));
        break;
      default:
        keys.push_back(key_token(static_cast<int>(random.below(256)), when));
        break;
    }
  }
  // The last key: any code that is no command, or an extended key.
  if (random.percent(20)) {
    keys.push_back(key_token(0, at + 32));
    keys.push_back(key_token(static_cast<int>(random.below(256)), 0));
    return keys;
  }
  int quit;
  do {
    quit = static_cast<int>(random.below(256));
  } while (is_command(quit));
  keys.push_back(key_token(quit, at + 32));
  return keys;
}

std::string command_line(const std::vector<std::string>& keys) {
  std::string line = STICKWALK_REPLAY_BIN " --state";
  for (const auto& key : keys) line += key[0] == '#' ? " '" + key + "'" : " " + key;
  return line;
}

// What is on the screen below the menu: a digest of every pixel, and for messages the
// number of pixels set and their bounds.
struct Screen {
  std::uint64_t digest = 0;
  int lit = 0;
  int left = Framebuffer::width, right = -1, top = Framebuffer::height, bottom = -1;
  bool operator==(const Screen& o) const { return digest == o.digest && lit == o.lit; }
};

Screen look(const Framebuffer& frame) {
  Screen s;
  const std::uint8_t* pixels = frame.pixels.data();
  constexpr std::size_t first = console_height * Framebuffer::width;
  for (std::size_t at = first; at < frame.pixels.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, pixels + at, sizeof word);
    if (word == 0) continue;
    // Mixed with its place, so that the digest tells where every pixel is.
    std::uint64_t z = (word ^ (at * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    s.digest += z ^ (z >> 31);
    for (std::size_t i = at; i < at + 8; ++i) {
      if (pixels[i] == 0) continue;
      const int x = static_cast<int>(i % Framebuffer::width);
      const int y = static_cast<int>(i / Framebuffer::width);
      ++s.lit;
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      s.top = std::min(s.top, y);
      s.bottom = std::max(s.bottom, y);
    }
  }
  return s;
}

std::string describe(const Screen& s) {
  if (s.lit == 0) return "nothing";
  std::ostringstream text;
  text << s.lit << " pixels set in x " << s.left << ".." << s.right << ", y " << s.top << ".."
       << s.bottom;
  return text.str();
}

// The figure's state and the screen at one getch.
struct Moment {
  std::int16_t xpos;
  figure::Facing dir;
  motion::Walk walk;
  float size;
  Screen screen;
};

// The trace stream of one run. Each trace line arrives as it is written, while the
// call it records is in progress; a getch line is written once the key is taken and
// before the program looks at it, so the state and screen are those the last handler
// left (or start-up, for the first).
class Watcher {
 public:
  Watcher() {
    static constexpr cookie_io_functions_t io{nullptr, &Watcher::write, nullptr, nullptr};
    stream_ = fopencookie(this, "w", io);
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  ~Watcher() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  std::FILE* stream() const { return stream_; }
  const std::vector<Moment>& moments() const { return moments_; }
  const std::vector<std::string>& last_lines() const { return last_lines_; }

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size) {
    auto* self = static_cast<Watcher*>(cookie);
    const std::string_view text(data, size);
    for (std::size_t from = 0; from < size;) {
      const std::size_t end = std::min(text.find('\n', from), size);
      self->take(text.substr(from, end - from), end < size);
      from = end + 1;
    }
    return static_cast<ssize_t>(size);
  }

  // A piece of a line, and whether the line ends after it.
  void take(std::string_view piece, bool ends) {
    if (line_.size() < 64) line_.append(piece.substr(0, 64 - line_.size()));
    if (!ends) return;
    if (line_.starts_with("getch()=")) {
      moments_.push_back(
          {motion::xpos, motion::dir, motion::walk, motion::size, look(platform::screen())});
    }
    // Kept for the message when a run fails.
    if (last_lines_.size() == 8) last_lines_.erase(last_lines_.begin());
    last_lines_.push_back(line_);
    line_.clear();
  }

  std::FILE* stream_ = nullptr;
  std::string line_;
  std::vector<Moment> moments_;
  std::vector<std::string> last_lines_;
};

// The standing figure alone, drawn by the figure library through the services into a
// fresh screen. Cached: a run stops at few distinct places.
class Expected {
 public:
  const Screen& stride(std::int16_t x, figure::Facing dir, float size) {
    const auto key = std::make_tuple(x, dir, size);
    const auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    platform::TraceDevice device(nullptr);
    platform::install_device(&device);
    int driver = platform::detect;
    int mode = 0;
    platform::initgraph(&driver, &mode, "");
    platform::setlinestyle(0, 0, 3);
    platform::setcolor(platform::white);
    figure::draw(figure::Pose::stride, dir, size, x, ground);
    const Screen screen = look(platform::screen());
    platform::closegraph();
    platform::install_device(nullptr);
    return cache_.emplace(key, screen).first->second;
  }

 private:
  std::map<std::tuple<std::int16_t, figure::Facing, float>, Screen> cache_;
};

bool valid_size(float size) {
  for (int s = 11; s <= 50; s += 3) {
    if (size == static_cast<float>(s)) return true;
  }
  return false;
}

// Checks one script; returns an empty string when every invariant holds.
std::string check(const std::vector<std::string>& keys, Expected& expected) {
  Watcher watcher;
  if (watcher.stream() == nullptr) return "cannot open the trace stream";
  std::FILE* err = std::tmpfile();
  const int status = replay::run(keys, watcher.stream(), err);
  std::string error;
  if (err != nullptr) {
    std::rewind(err);
    char buf[256];
    while (std::fgets(buf, sizeof buf, err) != nullptr) error += buf;
    std::fclose(err);
  }
  std::ostringstream why;
  if (status != 0) {
    why << "the run ended with status " << status << ": " << error;
    for (const auto& line : watcher.last_lines()) why << "\n  ... " << line;
    return why.str();
  }
  const auto& moments = watcher.moments();
  if (moments.empty()) return "the program never read a key";
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const Moment& m = moments[i];
    why << "at getch " << i + 1
        << (i == 0 ? " (after start-up)" : " (after handler " + std::to_string(i) + ")")
        << ", state xpos=" << m.xpos << " dir=" << static_cast<int>(m.dir)
        << " walk=" << static_cast<int>(m.walk) << " size=" << m.size << ": ";
    if (!valid_size(m.size)) return why.str() + "size is not one of 11, 14, ..., 50";
    if (m.dir != figure::Facing::right && m.dir != figure::Facing::left) {
      return why.str() + "dir is neither right nor left";
    }
    if (m.walk != motion::Walk::walking && m.walk != motion::Walk::standing) {
      return why.str() + "walk is neither walking nor standing";
    }
    if (m.screen.lit != 0) {
      if (m.walk == motion::Walk::walking) {
        return why.str() + "the figure walks, but the screen holds " + describe(m.screen);
      }
      const Screen& stride = expected.stride(m.xpos, m.dir, m.size);
      if (!(m.screen == stride)) {
        return why.str() + "the screen holds " + describe(m.screen) +
               ", not the standing figure alone (" + describe(stride) + ")";
      }
    }
    why.str("");
  }
  return "";
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0') {
    ADD_FAILURE() << name << " is not a number: " << text;
    return fallback;
  }
  return value;
}

// The scripts run in shards, each a test of its own, so that ctest can run them side by
// side; shard k takes scripts k, k + shards, k + 2 shards, ...
constexpr unsigned shards = 8;

class Scripts : public testing::TestWithParam<unsigned> {};

TEST_P(Scripts, LeaveAValidStateAndAtMostTheStandingFigure) {
  const std::uint64_t seed = env_number("STICKWALK_PROPERTY_SEED", default_seed);
  const std::uint64_t count = env_number("STICKWALK_PROPERTY_COUNT", default_count);
  Expected expected;
  int failures = 0;
  for (std::uint64_t i = GetParam(); i < count && failures < 3; i += shards) {
    const std::uint64_t script_seed = seed + i;
    const std::vector<std::string> keys = make_script(script_seed);
    const std::string problem = check(keys, expected);
    if (problem.empty()) continue;
    ++failures;
    ADD_FAILURE() << "script seed " << script_seed << " (STICKWALK_PROPERTY_SEED=" << script_seed
                  << " STICKWALK_PROPERTY_COUNT=1 runs it alone)\n"
                  << problem << "\nreplay it with:\n  " << command_line(keys);
  }
}

INSTANTIATE_TEST_SUITE_P(Property, Scripts, testing::Range(0u, shards));

// The generator itself: the same seed gives the same script, every script ends on a
// key that is no command, and over the default run every kind of key turns up.
TEST(Property, ScriptsAreReproducibleAndCoverEveryKindOfKey) {
  EXPECT_EQ(make_script(7), make_script(7));
  bool extended = false, high = false, untimed = false, longest = false;
  std::map<char, bool> commands;
  for (std::uint64_t i = 0; i < default_count; ++i) {
    const auto keys = make_script(default_seed + i);
    unsigned presses = 0;
    std::string last;
    bool scan_code_next = false;  // the second code of an extended key is no press
    for (const std::string& key : keys) {
      if (scan_code_next) {
        scan_code_next = false;
        continue;
      }
      ++presses;
      last = key;
      if (key == "#0" || key.starts_with("#0@")) extended = scan_code_next = true;
      if (key[0] == '#' && std::atoi(key.c_str() + 1) >= 128) high = true;
      if (key.find('@') == std::string::npos) untimed = true;
      if (key[0] != '#') commands[key[0]] = true;
    }
    ASSERT_GE(presses, 1u);
    ASSERT_LE(presses, max_keys);
    longest = longest || presses == max_keys;
    ASSERT_TRUE(last[0] == '#' || !is_command(last[0])) << last;
  }
  EXPECT_TRUE(extended);
  EXPECT_TRUE(high);
  EXPECT_TRUE(untimed);
  EXPECT_TRUE(longest);
  for (char c : command_keys) EXPECT_TRUE(commands[c]) << c;
}

}  // namespace
