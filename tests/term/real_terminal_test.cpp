// The program in real terminal emulators (xterm and mlterm in a private X server, foot
// under weston there): the terminal names itself only TERM=xterm, so images come only
// from asking it, and a screenshot of its window is held against the replay's frame of
// the standing figure, which must show whole: no row through it left empty.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

bool installed(const std::string& name) {
  try {
    find_program(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool lit_at(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[static_cast<std::size_t>((y * image.width + x) * 3)];
  return std::max({p[0], p[1], p[2]}) > 0x40;
}

// Where the menu's row of text ends: the first row with nothing lit, after the lit rows
// that begin in the top eighth of the shot; 0 while nothing there is lit.
int menu_bottom(const Image& shot) {
  auto row_lit = [&](int y) {
    for (int x = 0; x < shot.width; ++x) {
      if (lit_at(shot, x, y)) return true;
    }
    return false;
  };
  int y = 0;
  while (y < shot.height / 8 && !row_lit(y)) ++y;
  if (y == shot.height / 8) return 0;
  while (y < shot.height && row_lit(y)) ++y;
  return y;
}

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
  bool empty() const { return x1 < x0; }
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

// Around the lit pixels at or below row `top`.
Box lit_box(const Image& image, int top) {
  Box b{image.width, image.height, -1, -1};
  for (int y = top; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!lit_at(image, x, y)) continue;
      b.x0 = std::min(b.x0, x);
      b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// How the terminal's picture of the figure holds against the replay's: the figure's box
// in each, scaled onto each other; the shot's rows that are empty where the figure's
// source rows around them are lit (gaps between images), and how many of the pixels lit
// in either picture agree. Images agree at well over half of them; symbols, dots with
// space between them, at a few in a hundred (6 % in xterm). Sixel images cut short of
// their cells' height leave a few empty rows every few cell rows (8 in xterm).
struct Match {
  bool found = false;
  int empty_rows = 0;
  double agreement = 0;  // of the pixels lit in either picture
  std::string describe() const {
    std::ostringstream s;
    s << (found ? "" : "no figure; ") << empty_rows << " empty rows through the figure, "
      << static_cast<int>(agreement * 100) << "% of its pixels agree";
    return s.str();
  }
  bool good() const { return found && agreement >= 0.4 && empty_rows == 0; }
};

Match compare(const Image& shot, int text_bottom, const Image& frame) {
  Match m;
  const Box want = lit_box(frame, 16);  // the menu's row is text in the terminal
  const Box got = lit_box(shot, text_bottom);
  if (want.empty() || got.empty() || got.w() < want.w() / 4) return m;
  m.found = true;
  const double kx = static_cast<double>(got.w()) / want.w();
  const double ky = static_cast<double>(got.h()) / want.h();
  auto source_row = [&](int y) { return want.y0 + static_cast<int>((y - got.y0 + 0.5) / ky); };
  auto source_col = [&](int x) { return want.x0 + static_cast<int>((x - got.x0 + 0.5) / kx); };
  auto frame_row_lit = [&](int sy) {
    if (sy < want.y0 || sy > want.y1) return false;
    for (int x = want.x0; x <= want.x1; ++x) {
      if (lit_at(frame, x, sy)) return true;
    }
    return false;
  };
  long lit_either = 0, agree = 0;
  for (int y = got.y0; y <= got.y1; ++y) {
    const int sy = std::min(source_row(y), want.y1);
    bool row_lit = false;
    for (int x = got.x0; x <= got.x1; ++x) {
      const bool g = lit_at(shot, x, y);
      const bool f = lit_at(frame, std::min(source_col(x), want.x1), sy);
      row_lit = row_lit || g;
      if (g || f) {
        ++lit_either;
        if (g == f) ++agree;
      }
    }
    if (!row_lit && frame_row_lit(sy - 1) && frame_row_lit(sy) && frame_row_lit(sy + 1)) {
      ++m.empty_rows;
    }
  }
  m.agreement = lit_either > 0 ? static_cast<double>(agree) / static_cast<double>(lit_either) : 0;
  return m;
}

struct Emulator {
  const char* name;
  const char* program;
  // Its command line up to the command it runs; the window is titled `window_name`.
  std::vector<std::string> args;
};

void PrintTo(const Emulator& e, std::ostream* os) {
  *os << e.name;
}

class RealTerminal : public ProgramTest, public testing::WithParamInterface<Emulator> {};

TEST_P(RealTerminal, AsksForSixelsAndShowsTheStandingFigure) {
  const Emulator& e = GetParam();
  if (!installed(e.program)) GTEST_SKIP() << e.program << " is not installed";
  const Image& stand = standing();
  std::vector<std::string> args = e.args;
  // The program's own errors to a file; the terminal ends when the program does.
  const std::string err = (dir_ / "stderr.txt").string();
  args.insert(args.end(), {"/bin/sh", "-c", "exec \"$0\" --terminal 2>\"$1\"", STICKWALK_BIN, err});
  // mlterm will not start without a home for its settings.
  session_ = std::make_unique<Session>(dir_, find_program(e.program), args,
                                       std::vector<std::string>{"HOME=" + dir_.string()});

  Match last;
  int text_bottom = 0;
  const Outcome seen =
      session().watch_shots(startup_timeout, [&](const Image& shot, const WindowGeometry&) {
        text_bottom = menu_bottom(shot);
        last = compare(shot, text_bottom, stand);
        return last.good() ? Verdict::done : Verdict::wait;
      });
  if (seen != Outcome::done) {
    write_png(session().last_shot(), (dir_ / "shot.png").string());
  }
  EXPECT_EQ(seen, Outcome::done) << last.describe() << "; the screenshot in "
                                 << (dir_ / "shot.png").string() << "\n"
                                 << session().diagnostics();

  // The menu is text in the row above the picture.
  EXPECT_GT(text_bottom, 0) << "no menu in the top row";

  session().type({"q"});
  const auto ended = session().wait_exit(exit_timeout);
  EXPECT_TRUE(ended.has_value()) << "the terminal is still there after q";
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, RealTerminal,
    testing::Values(
        // TERM=xterm: nothing in the environment names sixels.
        Emulator{"xterm",
                 "xterm",
                 {"-ti", "vt340", "-tn", "xterm", "-title", window_name, "-geometry", "100x30",
                  "-b", "0", "-fa", "DejaVu Sans Mono", "-fs", "10", "-e"}},
        Emulator{"mlterm",
                 "mlterm",
                 {"--title=" + window_name, "--geometry=100x30", "--term=xterm", "--border=0",
                  "--sbmod=none", "-e"}}),
    [](const testing::TestParamInfo<Emulator>& info) { return std::string(info.param.name); });

// foot, a Wayland client only, under weston (see Weston: its headless back end has no
// seat, and foot will not start without one). Weston draws foot's pointer over the
// terminal, so the pointer is parked in the menu's row, right of its text.
class Foot : public ProgramTest {
 protected:
  void TearDown() override {
    if (foot_) foot_->stop(exit_timeout);
    weston_.reset();
    ProgramTest::TearDown();
  }
  std::string logs() {
    return weston_->log() + "\nfoot's log:\n" + slurp(dir_ / "foot.log") +
           "\nthe program's standard error:\n" + slurp(dir_ / "stderr.txt");
  }
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static constexpr int output_width = 1000, output_height = 600;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<Child> foot_;
};

TEST_F(Foot, AsksForSixelsAndShowsTheStandingFigure) {
  for (const char* program : {"weston", "foot"}) {
    if (!installed(program)) GTEST_SKIP() << program << " is not installed";
  }
  const Image& stand = standing();
  weston_ = std::make_unique<Weston>(dir_, output_width, output_height);
  ASSERT_TRUE(weston_->wait_started()) << "weston did not start; " << weston_->log();
  Client& x = weston_->client();
  const Window output = weston_->output();
  x.focus(output);
  x.move_pointer(output, output_width - 8, 0);

  // No settings but its own defaults, TERM=xterm, and the program's errors to a file.
  const Fd log(open((dir_ / "foot.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const fs::path settings = dir_ / "foot.ini";
  const Fd empty(open(settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(log && empty);
  SpawnOptions terminal;
  terminal.argv = {"foot",
                   "--config=" + settings.string(),
                   "--term=xterm",
                   "--font=DejaVu Sans Mono:size=10",
                   "/bin/sh",
                   "-c",
                   "exec \"$0\" --terminal 2>\"$1\"",
                   STICKWALK_BIN,
                   (dir_ / "stderr.txt").string()};
  terminal.env = weston_->client_env();
  terminal.env.push_back("HOME=" + dir_.string());
  terminal.cwd = dir_.string();
  terminal.stdout_fd = log.get();
  terminal.stderr_fd = log.get();
  foot_ = std::make_unique<Child>(terminal);

  Match last;
  Image shot;
  int text_bottom = 0;
  const auto deadline = Clock::now() + startup_timeout;
  for (;;) {
    shot = x.screenshot(output);
    text_bottom = menu_bottom(shot);
    last = compare(shot, text_bottom, stand);
    if (last.good() || !foot_->running() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(poll_interval);
  }
  if (!last.good()) write_png(shot, (dir_ / "shot.png").string());
  EXPECT_TRUE(last.good()) << last.describe() << "; the screenshot in "
                           << (dir_ / "shot.png").string() << "\n"
                           << logs();
  EXPECT_GT(text_bottom, 0) << "no menu in the top row";

  x.type(output, {"q"});
  const auto ended = foot_->wait(exit_timeout);
  ASSERT_TRUE(ended.has_value()) << "foot is still there after q";
  EXPECT_TRUE(ended->exited() && ended->code() == 0) << ended->describe() << "; " << logs();
}

}  // namespace
}  // namespace e2e
