// How the frames reach the terminal, seen in the program's own system calls (under
// strace): each frame is one synchronized update (CSI ? 2026 h ... CSI ? 2026 l) handed
// to one write, so that a terminal never paints half a frame and a slow reader never
// gets a frame's start without its end; a write the terminal takes only in part goes
// on with exactly the rest of it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xsession/process.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";

std::size_t count(std::string_view in, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = in.find(what); at != std::string_view::npos; at = in.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// One write as strace -xx tells it: the descriptor, the bytes handed over, and how
// many of them the call took (-1: it failed).
struct Write {
  int fd = -1;
  std::string data;
  long taken = -1;
};

// The bytes of a strace string in -xx form ("\x1b\x5b..."), from just after its opening
// quote; `at` is left after the closing one. Nothing when the string is cut short.
std::optional<std::string> hex_string(const std::string& line, std::size_t& at) {
  std::string bytes;
  while (at + 3 < line.size() && line.compare(at, 2, "\\x") == 0) {
    bytes += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
    at += 4;
  }
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  ++at;
  if (line.compare(at, 3, "...") == 0) return std::nullopt;  // longer than strace showed
  return bytes;
}

// The write and writev calls in a strace log (one call a line, "PID name(args) = r").
std::vector<Write> writes(const std::string& log_path) {
  std::vector<Write> found;
  std::ifstream log(log_path);
  std::string line;
  while (std::getline(log, line)) {
    const std::size_t call = line.find_first_not_of("0123456789 ");
    if (call == std::string::npos) continue;
    const bool vector = line.compare(call, 7, "writev(") == 0;
    if (!vector && line.compare(call, 6, "write(") != 0) continue;
    Write w;
    std::size_t at = line.find('(', call) + 1;
    w.fd = std::stoi(line.substr(at));
    // Every string argument: the buffer, or each piece of a writev.
    for (at = line.find('"', at); at != std::string::npos; at = line.find('"', at)) {
      ++at;
      const auto bytes = hex_string(line, at);
      if (!bytes) {
        ADD_FAILURE() << "a string strace cut short: " << line.substr(0, 200);
        return found;
      }
      w.data += *bytes;
    }
    const std::size_t equals = line.rfind(") = ");
    if (equals == std::string::npos) {
      ADD_FAILURE() << "a call without its result: " << line.substr(0, 200);
      continue;
    }
    w.taken = std::stol(line.substr(equals + 4));
    found.push_back(std::move(w));
  }
  return found;
}

struct Mode {
  const char* name;
  const char* mode;  // STICKWALK_TERMINAL
};

class Updates : public testing::TestWithParam<Mode> {};

TEST_P(Updates, EachFrameIsOneUpdateHandedToOneWrite) {
  const Mode& run = GetParam();
  const std::string strace = xsession::find_program("strace");
  const std::string log_path = std::string(TERM_WORK_DIR) + "/updates-" + run.name + ".strace";
  std::filesystem::create_directories(TERM_WORK_DIR);
  std::filesystem::remove(log_path);

  const xsession::Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master);
  ASSERT_EQ(grantpt(master.get()), 0);
  ASSERT_EQ(unlockpt(master.get()), 0);
  xsession::Fd slave(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave);
  winsize size{30, 100, 800, 480};  // cells of 8x16 pixels
  ASSERT_EQ(ioctl(master.get(), TIOCSWINSZ, &size), 0);

  xsession::SpawnOptions options;
  options.argv = {strace,        "-f",          "-qq", "-xx",
                  "-s",          "100000000",   "-e",  "trace=write,writev,pwrite64,pwritev",
                  "-e",          "signal=none", "-o",  log_path,
                  STICKWALK_BIN, "--terminal"};
  // LeakSanitizer cannot work in a traced process (in the sanitizer build; the other
  // tests there look for leaks).
  options.env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                 std::string("STICKWALK_TERMINAL=") + run.mode, "ASAN_OPTIONS=detect_leaks=0"};
  options.stdin_fd = slave.get();
  options.stdout_fd = slave.get();
  xsession::Child child(options);
  slave.reset();

  std::string seen;
  auto read_until = [&](auto done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{master.get(), POLLIN, 0};
      if (poll(&p, 1, 200) != 1) continue;
      char buf[65536];
      const ssize_t n = read(master.get(), buf, sizeof buf);
      if (n <= 0) break;  // the program has gone
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return done();
  };
  auto type = [&](char c) { ASSERT_EQ(write(master.get(), &c, 1), 1); };
  // The figure standing, then a walk, each pose a frame.
  ASSERT_TRUE(read_until([&] { return count(seen, end_update) >= 1; }))
      << "no frame; strace's log: " << log_path;
  type('w');
  ASSERT_TRUE(read_until([&] { return count(seen, end_update) >= 12; }));
  type('q');
  read_until([] { return false; });
  const auto exit = child.wait(15s);
  ASSERT_TRUE(exit.has_value());
  ASSERT_EQ(exit->code(), 0) << exit->describe();

  const std::vector<Write> calls = writes(log_path);
  // What a descriptor's last write left unsent: taken in part, or not at all.
  std::map<int, std::string> rest;
  int frames = 0;
  for (const Write& w : calls) {
    const auto before = rest.find(w.fd);
    if (before != rest.end()) {
      EXPECT_EQ(w.data, before->second) << "a frame's rest sent apart from it";
      rest.erase(before);
    } else if (w.data.find(begin_update) != std::string::npos ||
               w.data.find(end_update) != std::string::npos) {
      ++frames;
      EXPECT_TRUE(w.data.starts_with(begin_update) && w.data.ends_with(end_update))
          << "a write with part of an update: " << testing::PrintToString(w.data.substr(0, 80));
      EXPECT_EQ(count(w.data, begin_update), 1u) << "frames sent together";
      EXPECT_EQ(count(w.data, end_update), 1u);
    }
    const std::size_t taken = static_cast<std::size_t>(std::max(w.taken, 0L));
    if (taken < w.data.size()) rest[w.fd] = w.data.substr(taken);
  }
  EXPECT_GE(frames, 12) << "strace's log: " << log_path;
}

INSTANTIATE_TEST_SUITE_P(Modes, Updates,
                         testing::Values(Mode{"symbols", "symbols"}, Mode{"blocks", "blocks"},
                                         Mode{"sixels", "sixel"}, Mode{"kitty", "kitty"}),
                         [](const testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
