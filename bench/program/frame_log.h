// The timing log that stickwalk-timed writes and the whole-program benchmark reads:
// one event a line, every time on CLOCK_MONOTONIC in nanoseconds, so the driver's own
// timestamps (a key sent, a process started) compare with the program's directly.
#pragma once

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace bench_program {

// Nanoseconds on the clock every process on the machine shares.
inline std::int64_t mono_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum class Kind : char {
  started = 'M',   // main entered: t0
  opened = 'O',    // the device opened: t0 before, t1 after, value 1 on success
  present = 'P',   // a frame shown: t0 before, t1 after present(), value its hash, figure
  key_wait = 'W',  // getch found no key and is about to block: t0
  key = 'K',       // a key was found in the buffer after a device call: t0, via
  waited = 'U',    // a timed wait returned: t0 its deadline, t1 the moment it returned
  closed = 'C',    // the device closed: t0
};

// How the key came in: the device call after which it was first seen.
enum class Via : char { poll = 'p', wait_until = 'u', wait_key = 'k', none = '-' };

struct Event {
  Kind kind = Kind::started;
  Via via = Via::none;
  bool figure = false;  // present: the frame has white pixels, that is a figure on it
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::uint64_t value = 0;
};

// The palette index the figure is drawn in; the menu text is light grey, never white.
inline constexpr std::uint8_t figure_colour = 15;

// A 64-bit hash of the frame's pixels, eight at a time, and whether any is white.
// Cheap enough (tens of microseconds) to run after every present.
struct FrameDigest {
  std::uint64_t hash = 0;
  bool figure = false;
};

inline FrameDigest digest(const platform::Framebuffer& frame) {
  constexpr std::uint64_t prime = 0x100000001b3ull;
  constexpr std::uint64_t lanes = 0x0101010101010101ull;
  std::uint64_t h = 0xcbf29ce484222325ull;
  bool white = false;
  const std::uint8_t* p = frame.pixels.data();
  const std::size_t n = frame.pixels.size();
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t w = 0;
    for (int b = 0; b < 8; ++b) w |= std::uint64_t{p[i + b]} << (8 * b);
    h = (h ^ w) * prime;
    h ^= h >> 29;
    if (!white && w != 0) {
      // A lane holding 15 is zero after the xor; the classic zero-byte test finds one.
      const std::uint64_t x = w ^ (lanes * figure_colour);
      white = ((x - lanes) & ~x & (lanes * 0x80)) != 0;
    }
  }
  return {h, white};
}

// "P 123 456 0123abcd 1", and so on; see Kind.
inline void write_event(std::FILE* out, const Event& e) {
  std::fprintf(out, "%c %lld %lld %llx %d %c\n", static_cast<char>(e.kind),
               static_cast<long long>(e.t0), static_cast<long long>(e.t1),
               static_cast<unsigned long long>(e.value), e.figure ? 1 : 0,
               static_cast<char>(e.via));
}

// Reads a log written by write_event; false on a line it cannot read.
inline bool read_log(const std::string& path, std::vector<Event>& events, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  char kind = 0, via = 0;
  long long t0 = 0, t1 = 0;
  unsigned long long value = 0;
  int figure = 0;
  int fields = 0;
  while ((fields = std::fscanf(in, " %c %lld %lld %llx %d %c", &kind, &t0, &t1, &value, &figure,
                               &via)) == 6) {
    Event e;
    e.kind = static_cast<Kind>(kind);
    e.via = static_cast<Via>(via);
    e.figure = figure != 0;
    e.t0 = t0;
    e.t1 = t1;
    e.value = value;
    events.push_back(e);
  }
  const bool clean = fields == EOF;
  std::fclose(in);
  if (!clean) error = path + ": unreadable line after " + std::to_string(events.size()) + " events";
  return clean;
}

}  // namespace bench_program
