// The program on a pseudo-terminal of the test's own that plays the terminal: it
// answers the questions the program asks at start as a given terminal would (or not at
// all), and what the program then sends shows the picture it chose.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xsession/process.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view attributes_query = "\x1b[c";
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";

struct Session {
  std::string term = "xterm-256color";
  std::vector<std::string> env;  // more of the environment
  bool pixels = true;            // the pseudo-terminal tells its size in pixels
  // Written back once the program has asked (std::nullopt: never answers).
  std::optional<std::string> answer;
};

Session make(std::optional<std::string> answer, std::string term = "xterm-256color",
             bool pixels = true, std::vector<std::string> env = {}) {
  Session r;
  r.answer = std::move(answer);
  r.term = std::move(term);
  r.pixels = pixels;
  r.env = std::move(env);
  return r;
}

class FakeTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FakeTerminal(const Session& run) : run_(run) {
    master_ = xsession::Fd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const xsession::Fd slave(open(ptsname(master_.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    winsize size{30, 100, 0, 0};
    if (run.pixels) {
      size.ws_xpixel = 800;
      size.ws_ypixel = 480;
    }
    ioctl(master_.get(), TIOCSWINSZ, &size);
    err_ = xsession::make_pipe();
    xsession::SpawnOptions options;
    options.argv = {STICKWALK_BIN, "--terminal"};
    options.env = {"PATH=/usr/bin:/bin"};
    if (!run.term.empty()) options.env.push_back("TERM=" + run.term);
    options.env.insert(options.env.end(), run.env.begin(), run.env.end());
    options.stdin_fd = slave.get();
    options.stdout_fd = slave.get();
    options.stderr_fd = err_.write.get();
    started = Clock::now();
    child_.emplace(options);
    err_.write.reset();
  }

  // Reads what the program sends, answering its questions, until `done` holds or the
  // program has ended and everything it sent is read.
  bool read_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{master_.get(), POLLIN, 0};
      if (poll(&p, 1, 200) == 1) {
        char buf[65536];
        const ssize_t n = read(master_.get(), buf, sizeof buf);
        if (n > 0) {
          seen.append(buf, static_cast<std::size_t>(n));
          if (!first_update && contains(begin_update)) first_update = Clock::now();
        } else if (!child_->running()) {
          break;  // hung up, and gone
        }
      } else if (!child_->running()) {
        break;
      }
      if (!asked_ && seen.find(attributes_query) != std::string::npos) {
        asked_ = true;
        asked_at = Clock::now();
        if (!before_answer.empty()) type(before_answer);
        if (run_.answer) type(*run_.answer);
      }
    }
    return done();
  }
  bool contains(std::string_view s) const { return seen.find(s) != std::string::npos; }
  std::size_t count(std::string_view s) const {
    std::size_t n = 0;
    for (std::size_t at = seen.find(s); at != std::string::npos; at = seen.find(s, at + 1)) ++n;
    return n;
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::optional<xsession::Exit> wait(std::chrono::milliseconds t) { return child_->wait(t); }
  std::string err() {
    std::string e;
    xsession::read_all(err_.read.get(), e, std::chrono::steady_clock::now() + 10s);
    return e;
  }
  bool asked() const { return asked_; }

  std::string seen;
  std::string before_answer;  // typed just before the answer, while the program waits
  // When the program was started, when its questions were read (and answered at once,
  // if at all), and when the first of its updates began to arrive.
  Clock::time_point started, asked_at;
  std::optional<Clock::time_point> first_update;

 private:
  Session run_;
  xsession::Fd master_;
  xsession::Pipe err_;
  std::optional<xsession::Child> child_;
  bool asked_ = false;
};

// What each picture looks like in the bytes.
bool sixels(const FakeTerminal& t) {
  return t.contains("\x1bP0;1;0q");
}
bool kitty(const FakeTerminal& t) {
  return t.contains("\x1b_Ga=T");
}
bool braille(const FakeTerminal& t) {
  for (const char* lead : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"}) {
    if (t.contains(lead)) return true;
  }
  return false;
}
bool blocks(const FakeTerminal& t) {
  return t.contains("\xe2\x96\x80") || t.contains("\xe2\x96\x84") || t.contains("\xe2\x96\x88");
}

enum class Picture { sixels, kitty, braille, blocks };
const char* name(Picture p) {
  switch (p) {
    case Picture::sixels:
      return "sixels";
    case Picture::kitty:
      return "kitty";
    case Picture::braille:
      return "braille";
    case Picture::blocks:
      return "blocks";
  }
  return "?";
}
bool shows(const FakeTerminal& t, Picture p) {
  switch (p) {
    case Picture::sixels:
      return sixels(t);
    case Picture::kitty:
      return kitty(t);
    case Picture::braille:
      return braille(t);
    case Picture::blocks:
      return blocks(t);
  }
  return false;
}

struct Choice {
  const char* name;
  Session run;
  Picture picture;
  bool asks = true;             // the program asks at all
  bool asks_cell_size = false;  // CSI 16 t among the questions
  // The kitty query among them: not where it would show, as a multiplexer's title or as
  // the Linux console's text.
  bool asks_kitty = true;
};

void PrintTo(const Choice& c, std::ostream* os) {
  *os << c.name;
}

class Choosing : public testing::TestWithParam<Choice> {};

// The picture follows what the terminal answers, then what the environment says, and
// images only with cells of a known pixel size.
TEST_P(Choosing, ThePictureIsTheOneTheTerminalCanShow) {
  const Choice& c = GetParam();
  FakeTerminal t(c.run);
  ASSERT_TRUE(t.read_until([&] { return shows(t, c.picture); }))
      << "no " << name(c.picture) << " in " << testing::PrintToString(t.seen.substr(0, 600));
  for (const Picture other : {Picture::sixels, Picture::kitty, Picture::braille, Picture::blocks}) {
    if (other != c.picture) {
      EXPECT_FALSE(shows(t, other)) << name(other);
    }
  }
  EXPECT_EQ(t.asked(), c.asks);
  EXPECT_EQ(t.contains("\x1b[16t"), c.asks_cell_size);
  EXPECT_EQ(t.contains("\x1b_Gi=31,s=1,v=1,a=q,"), c.asks && c.asks_kitty);
  t.type("q");
  const auto exit = t.wait(15s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code(), 0) << exit->describe();
}

const std::string sixel_attributes = "\x1b[?63;1;2;3;4;6;9;15;22c";  // xterm -ti vt340
const std::string kitty_answer = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
const std::string tmux_attributes = "\x1b[?1;2c";  // tmux's and GNU screen's own
const std::string in_tmux = "TMUX=/tmp/tmux-1000/default,4242,0";
const std::string in_screen = "STY=4242.pts-0.host";

INSTANTIATE_TEST_SUITE_P(
    Terminals, Choosing,
    testing::Values(
        Choice{"AnswersSixels", make(sixel_attributes), Picture::sixels},
        Choice{"AnswersKitty", make(kitty_answer), Picture::kitty},
        // TERM names a sixel terminal, but the terminal says otherwise.
        Choice{"AnswersNeither", make("\x1b[?62;22c", "foot", true, {}), Picture::braille},
        Choice{"SilentFootBySixels", make(std::nullopt, "foot", true, {}), Picture::sixels},
        Choice{"SilentXtermBySymbols", {}, Picture::braille},
        Choice{"SilentLinuxConsoleByBlocks", make(std::nullopt, "linux", true, {}), Picture::blocks,
               true, false, false},
        // A multiplexer answers the device attributes itself; images only where it
        // says sixels there, never by the environment's word or a kitty answer.
        Choice{"TmuxAnswersItself", make(tmux_attributes, "tmux-256color", true, {in_tmux}),
               Picture::braille, true, false, false},
        Choice{"TmuxWithSixels", make(sixel_attributes, "tmux-256color", true, {in_tmux}),
               Picture::sixels, true, false, false},
        Choice{"SilentFootInTmux", make(std::nullopt, "foot", true, {in_tmux}), Picture::braille,
               true, false, false},
        Choice{"ScreenAnswersItself", make(tmux_attributes, "xterm-256color", true, {in_screen}),
               Picture::braille, true, false, false},
        // Over ssh only TERM tells, and the answer is not taken from the terminal outside.
        Choice{"ScreenTermOverSsh", make(kitty_answer, "screen-256color", true, {}),
               Picture::braille, true, false, false},
        // A relay that loses the pixel size: asked, and told.
        Choice{"NoPixelsButTheCellSizeTold",
               make("\x1b[6;16;8t" + sixel_attributes, "xterm-256color", false, {}),
               Picture::sixels, true, true},
        Choice{"NoPixelsButTheWindowSizeTold",
               make("\x1b[4;480;800t" + sixel_attributes, "xterm-256color", false, {}),
               Picture::sixels, true, true},
        // Never guessed.
        Choice{"NoPixelsAndNotTold", make(sixel_attributes, "xterm-256color", false, {}),
               Picture::braille, true, true},
        Choice{"ForcedSymbols",
               make(sixel_attributes, "xterm-256color", true, {"STICKWALK_TERMINAL=symbols"}),
               Picture::braille, false},
        Choice{"ForcedBlocks",
               make(std::nullopt, "xterm-256color", true, {"STICKWALK_TERMINAL=blocks"}),
               Picture::blocks, false},
        Choice{"ForcedKittyUnasked",
               make(std::nullopt, "xterm-256color", true, {"STICKWALK_TERMINAL=kitty"}),
               Picture::kitty, false},
        Choice{"ForcedSixelsAsksForTheCellSize",
               make("\x1b[6;16;8t", "xterm-256color", false, {"STICKWALK_TERMINAL=sixel"}),
               Picture::sixels, true, true}),
    [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// The bytes outside the synchronized updates: only the set-up, the questions and the
// way out, never a picture's.
std::string outside_updates(const std::string& seen) {
  std::string outside;
  std::size_t at = 0;
  for (;;) {
    const std::size_t begin = seen.find(begin_update, at);
    outside += seen.substr(at, begin == std::string::npos ? std::string::npos : begin - at);
    if (begin == std::string::npos) break;
    const std::size_t end = seen.find(end_update, begin);
    if (end == std::string::npos) {
      outside += "<unfinished update>";
      break;
    }
    at = end + end_update.size();
  }
  return outside;
}

// A terminal that never answers: the symbols after the time limit, and a key typed
// while the program waited for the answers is still its first key: the figure walks
// without another. Every frame is one synchronized update.
TEST(Asking, ATerminalThatNeverAnswersGetsSymbolsAndTheKeyTypedMeanwhileIsKept) {
  FakeTerminal t(make(std::nullopt));
  t.before_answer = "w";
  // Walking: a pose every 100 ms, each one update.
  ASSERT_TRUE(t.read_until([&] { return t.count(end_update) >= 15; }))
      << testing::PrintToString(t.seen.substr(0, 600));
  EXPECT_TRUE(t.asked());
  EXPECT_TRUE(braille(t));
  EXPECT_FALSE(sixels(t));
  t.type("q");
  const auto exit = t.wait(15s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code(), 0) << exit->describe();
  t.read_until([] { return false; });
  const std::string outside = outside_updates(t.seen);
  EXPECT_EQ(outside.find("<unfinished update>"), std::string::npos);
  EXPECT_EQ(outside.find("\xe2"), std::string::npos) << testing::PrintToString(outside);
  EXPECT_EQ(t.count(begin_update), t.count(end_update));
}

// The same with the answers: the key typed just before them is not lost among them.
TEST(Asking, AKeyTypedAmongTheAnswersIsKept) {
  FakeTerminal t(make(kitty_answer));
  t.before_answer = "w";
  ASSERT_TRUE(t.read_until([&] { return t.count(end_update) >= 15; }));
  EXPECT_TRUE(kitty(t));
  t.type("q");
  const auto exit = t.wait(15s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code(), 0) << exit->describe();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What the questions cost at start. The program pauses a second once the device is
// open, then shows the figure in its first update: a terminal that answers at once adds
// nothing to that, one that never answers the time limit, 150 ms, and no more. Runs of
// each kind interleaved, their medians compared; start to the first figure is printed
// beside runs that do not ask at all (a picture forced, the pixel size known).
TEST(Asking, OnlyATerminalThatDoesNotAnswerCostsTheTimeLimit) {
  using Ms = std::chrono::duration<double, std::milli>;
  constexpr double pause_ms = 1000, limit_ms = 150;
  struct Case {
    const char* name;
    Session run;
    std::function<bool(const FakeTerminal&)> shown;
    std::vector<double> start_to_figure{}, asked_to_figure{};
  };
  std::vector<Case> cases = {
      {"symbols, not asked",
       make(std::nullopt, "xterm-256color", true, {"STICKWALK_TERMINAL=symbols"}), braille},
      {"sixels, not asked",
       make(std::nullopt, "xterm-256color", true, {"STICKWALK_TERMINAL=sixel"}), sixels},
      {"sixels, answered at once", make(sixel_attributes), sixels},
      {"symbols, never answered", make(std::nullopt), braille},
  };
  constexpr int runs = 5;
  for (int i = 0; i < runs; ++i) {
    for (Case& c : cases) {
      FakeTerminal t(c.run);
      ASSERT_TRUE(t.read_until([&] { return t.first_update && c.shown(t); })) << c.name;
      c.start_to_figure.push_back(Ms(*t.first_update - t.started).count());
      if (t.asked()) c.asked_to_figure.push_back(Ms(*t.first_update - t.asked_at).count());
      t.type("q");
      ASSERT_TRUE(t.wait(15s).has_value()) << c.name;
    }
  }
  for (const Case& c : cases) {
    std::printf("start to the first figure, %s: %.1f ms (median of %d)\n", c.name,
                median(c.start_to_figure), runs);
  }
  const Case& answered = cases[2];
  const Case& silent = cases[3];
  ASSERT_EQ(answered.asked_to_figure.size(), std::size_t{runs});
  ASSERT_EQ(silent.asked_to_figure.size(), std::size_t{runs});
  // Past the pause: the wait for answers and the first figure's drawing.
  const double answered_wait = median(answered.asked_to_figure) - pause_ms;
  const double silent_wait = median(silent.asked_to_figure) - pause_ms;
  std::printf("questions to the first figure, less the pause: answered %.1f ms, never %.1f ms\n",
              answered_wait, silent_wait);
  EXPECT_LT(answered_wait, limit_ms / 3) << "an answer came at once, but the program waited on";
  EXPECT_GE(silent_wait, limit_ms - 5) << "the program gave up before the time limit";
  EXPECT_LT(silent_wait, limit_ms + 100) << "the program waited past the time limit";
}

// A terminal that cannot show the picture, or a mode that is not one: one line and
// status 2, and nothing at all written to the terminal.
TEST(Asking, ATerminalThatCannotIsOneLineAndStatusTwoWithNothingWritten) {
  struct Case {
    const char* name;
    Session run;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"dumb", make(std::nullopt, "dumb", true, {}), "'dumb' cannot place the cursor"},
      {"unknown", make(std::nullopt, "no-such-terminal", true, {}),
       "'no-such-terminal' is not known"},
      {"unset", make(std::nullopt, "", true, {}), "TERM is not set"},
      {"bad mode", make(std::nullopt, "xterm-256color", true, {"STICKWALK_TERMINAL=sixels"}),
       "STICKWALK_TERMINAL='sixels'"},
  };
  for (const Case& c : cases) {
    FakeTerminal t(c.run);
    const auto exit = t.wait(15s);
    ASSERT_TRUE(exit.has_value()) << c.name;
    EXPECT_EQ(exit->code(), 2) << c.name;
    const std::string err = t.err();
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    t.read_until([] { return false; });
    EXPECT_EQ(t.seen, "") << c.name;
  }
}

// The colour codes' parameters, each SGR sequence's.
std::vector<std::string> colour_codes(const std::string& seen) {
  std::vector<std::string> codes;
  for (std::size_t at = seen.find("\x1b["); at != std::string::npos;
       at = seen.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < seen.size() && ((seen[end] >= '0' && seen[end] <= '9') || seen[end] == ';')) {
      ++end;
    }
    if (end < seen.size() && seen[end] == 'm') codes.push_back(seen.substr(at + 2, end - at - 2));
  }
  return codes;
}

// Black is true black where the terminal has more than 16 colours (many themes make
// colour 0 grey), colour 0 with 16, and no colour at all without colours; around the
// picture too, in every mode.
TEST(Asking, BlackIsTrueBlackWhereTheTerminalHasItAndNoColourWithoutColours) {
  struct Case {
    const char* name;
    Session run;
    std::function<bool(const FakeTerminal&)> ready;
    std::string black;  // the background's parameters; empty: no colour codes at all
  };
  const std::vector<Case> cases = {
      {"direct colour, symbols", make(std::nullopt), braille, "48;2;0;0;0"},
      {"direct colour, sixels", make(sixel_attributes), sixels, "48;2;0;0;0"},
      {"256 colours, symbols", make(std::nullopt, "screen-256color", true, {}), braille, "48;5;16"},
      {"256 colours, kitty", make(kitty_answer, "putty-256color", true, {}), kitty, "48;5;16"},
      {"16 colours, symbols", make(std::nullopt, "xterm", true, {}), braille, "40"},
      {"16 colours, sixels", make(sixel_attributes, "xterm", true, {}), sixels, "40"},
      {"no colours", make(std::nullopt, "vt100", true, {}), braille, ""},
      // tmux turns 24-bit colours into the terminal's; GNU screen drops them.
      {"direct colour in tmux", make(std::nullopt, "xterm-256color", true, {in_tmux}), braille,
       "48;2;0;0;0"},
      {"256 colours in GNU screen", make(std::nullopt, "xterm-256color", true, {in_screen}),
       braille, "48;5;16"},
  };
  for (const Case& c : cases) {
    FakeTerminal t(c.run);
    ASSERT_TRUE(t.read_until([&] { return c.ready(t); })) << c.name;
    t.type("q");
    ASSERT_TRUE(t.wait(15s).has_value()) << c.name;
    t.read_until([] { return false; });
    bool black = false;
    for (const std::string& code : colour_codes(t.seen)) {
      if (c.black.empty()) {
        EXPECT_TRUE(code == "0" || code.empty()) << c.name << ": " << code;
        continue;
      }
      black = black || ("m;" + code + ";").find(";" + c.black + ";") != std::string::npos;
      if (c.black != "40") {
        // Colour 0 as a background nowhere.
        EXPECT_EQ(("m;" + code + ";").find(";40;"), std::string::npos) << c.name << ": " << code;
      }
    }
    if (!c.black.empty()) {
      EXPECT_TRUE(black) << c.name;
    }
  }
}

}  // namespace
