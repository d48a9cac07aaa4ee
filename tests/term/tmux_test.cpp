// The real program with --terminal, in a terminal of tmux's: typed at with send-keys,
// read with capture-pane, and the terminal's settings compared before and after each way
// out. Every wait is for something seen in the pane or the files, with a deadline.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gif_frames.h"
#include "xsession/process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto deadline = 20s;
const std::string menu =
    "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away   (N) Move Nearer";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in a script that keeps the terminal's settings before and after it,
// its exit status and its standard error, and then waits so that the pane stays to be
// read. With job control on, as in an interactive shell, the program runs in a process
// group of its own that has the terminal, and Ctrl+Z (or SIGSTOP, status 147 rather than
// 148) stops it: the script then keeps the
// settings as they are while it is stopped, and continues it with fg once the test
// writes to the fifo "go". A program ended by SIGINT would stop the script as well, as
// a shell stops at Ctrl+C; the trap keeps it running (the program still gets the
// signal's default action). The program starts once the test has read the pane's
// title, when the script has written "ready" and the test writes to the fifo "start".
constexpr const char* script = R"(cd "$1" || exit 1
set -m
trap : INT
echo shell-before
stty -a > before
: > ready
read -r _ < start
prog=$2
shift 2
"$prog" -t "$@" 2> err
s=$?
if [ "$s" = 148 ] || [ "$s" = 147 ]; then
  stty -a > stopped.tmp
  mv stopped.tmp stopped
  read -r _ < go
  fg > /dev/null
  s=$?
fi
echo $s > status.tmp
stty -a > after
mv status.tmp status
echo shell-after
while :; do read -r _ || sleep 1; done
)";

// stty's settings without the rows and columns.
std::string without_size(std::string settings) {
  for (const char* field : {"rows ", "columns "}) {
    const auto at = settings.find(field);
    if (at != std::string::npos) settings.erase(at, settings.find(';', at) - at);
  }
  return settings;
}

class Pane {
 public:
  // `options` go on the program's command line after -t; the script runs in the command
  // `around` (GNU screen, say), or in the pane itself when that is empty.
  Pane(const std::string& name, int cols, int rows, const std::vector<std::string>& options = {},
       const std::vector<std::string>& around = {}) {
    work_ = work_for(name);
    fs::remove_all(work_);
    fs::create_directories(work_ / "screens");
    // GNU screen keeps its sockets here, in a folder only its owner may enter.
    fs::permissions(work_ / "screens", fs::perms::owner_all);
    std::ofstream(work_ / "run.sh") << script;
    std::ofstream(work_ / "screenrc")
        << "# Ends with its window or the pane, and leaves nothing running.\n"
           "autodetach off\nstartup_message off\ndeflogin off\n";
    for (const char* fifo : {"go", "start"}) {
      if (mkfifo((work_ / fifo).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    socket_ = "stickwalk-" + name + "-" + std::to_string(getpid());
    std::vector<std::string> command{"new-session",        "-d", "-x",
                                     std::to_string(cols), "-y", std::to_string(rows)};
    command.insert(command.end(), around.begin(), around.end());
    command.insert(command.end(),
                   {"bash", (work_ / "run.sh").string(), work_.string(), STICKWALK_BIN});
    command.insert(command.end(), options.begin(), options.end());
    tmux(command);
    // The pane's title as the shell left it, then the program.
    if (!wait_for([&] { return fs::exists(work_ / "ready"); })) {
      throw std::runtime_error("the script did not start");
    }
    title_before_ = format("#{pane_title}");
    // Opened for reading too, which does not wait for the script to open its end, and
    // kept open, so that the line waits in the fifo until the script reads it.
    start_ = open((work_ / "start").c_str(), O_RDWR | O_CLOEXEC);
    if (start_ < 0 || write(start_, "start\n", 6) != 6) throw std::runtime_error("fifo start");
  }
  // The folder of the pane called `name`: the script's, its files', screen's.
  static fs::path work_for(const std::string& name) {
    return fs::path(TERM_WORK_DIR) / (name + "-" + std::to_string(getpid()));
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;
  ~Pane() {
    try {
      tmux({"kill-server"});
    } catch (...) {
    }
    if (start_ >= 0) close(start_);
  }

  std::string tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {xsession::find_program("tmux"), "-L", socket_, "-f", "/dev/null"});
    const std::string home = "HOME=" + work_.string();
    const std::string tmpdir = "TMUX_TMPDIR=" + work_.string();
    const std::string screens = "SCREENDIR=" + (work_ / "screens").string();
    const xsession::Output o = xsession::run(
        args, {"PATH=/usr/bin:/bin", "TERM=xterm-256color", home, tmpdir, screens}, 10s);
    if (!o.exit.exited() || o.exit.code() != 0) {
      throw std::runtime_error("tmux " + args[5] + ": " + o.exit.describe() + " " + o.err);
    }
    return o.out;
  }

  // The pane's rows; with `colours`, each cell's colours as SGR sequences where they
  // change, and the rows' trailing spaces kept.
  std::vector<std::string> lines(bool colours = false) const {
    std::vector<std::string> out;
    std::vector<std::string> command{"capture-pane", "-p"};
    if (colours) command.insert(command.end(), {"-e", "-N"});
    std::istringstream in(tmux(command));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string format(const std::string& f) const {
    std::string s = tmux({"display-message", "-p", f});
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void keys(const std::string& k) const { tmux({"send-keys", k}); }
  void resize(int cols, int rows) const {
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }

  // Polls until `seen` holds; false once `within` has passed.
  static bool wait_for(const std::function<bool()>& seen,
                       std::chrono::steady_clock::duration within = deadline) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (seen()) return true;
    }
    return seen();
  }

  bool program_showing() const {
    const std::vector<std::string> l = lines();
    return !l.empty() && l[0].rfind(menu, 0) == 0 &&
           format("#{alternate_on}#{cursor_flag}") == "10";
  }
  // The program's process: the script's child (the one the script is waiting for).
  pid_t program() const {
    const std::string shell = format("#{pane_pid}");
    std::istringstream in(read_file("/proc/" + shell + "/task/" + shell + "/children"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  bool done() const { return fs::exists(work_ / "status"); }
  bool stopped() const { return fs::exists(work_ / "stopped"); }
  std::string stopped_settings() const { return read_file(work_ / "stopped"); }
  // Lets the script continue the stopped program.
  void go() const { std::ofstream(work_ / "go") << "go\n"; }
  std::string status() const { return read_file(work_ / "status"); }
  std::string err() const { return read_file(work_ / "err"); }
  std::string before() const { return read_file(work_ / "before"); }
  std::string after() const { return read_file(work_ / "after"); }
  // The pane's title before the program started.
  const std::string& title_before() const { return title_before_; }
  const fs::path& work() const { return work_; }
  std::string tty_settings() const {
    const xsession::Output o =
        xsession::run({xsession::find_program("stty"), "-a", "-F", format("#{pane_tty}")},
                      {"PATH=/usr/bin:/bin"}, 10s);
    return o.out;
  }

  // The shell's screen is back, with the cursor, once the program has gone; the
  // terminal's settings are as they were (but for its size, if the test changed it).
  // `status` is the shell's: 128 + the signal for one that ended the program.
  void expect_given_back(bool resized = false, int status_wanted = 0) const {
    EXPECT_TRUE(wait_for([&] { return done(); }));
    EXPECT_EQ(status(), std::to_string(status_wanted) + "\n");
    EXPECT_EQ(err(), "");
    EXPECT_FALSE(before().empty());
    EXPECT_EQ(resized ? without_size(before()) : before(),
              resized ? without_size(after()) : after());
    EXPECT_TRUE(wait_for([&] {
      const std::vector<std::string> l = lines();
      return std::find(l.begin(), l.end(), "shell-before") != l.end() &&
             std::find(l.begin(), l.end(), "shell-after") != l.end();
    }));
    EXPECT_EQ(format("#{alternate_on}#{cursor_flag}"), "01");
    // What the program asked the terminal left no title behind.
    EXPECT_EQ(format("#{pane_title}"), title_before_);
  }

 private:
  fs::path work_;
  std::string socket_;
  std::string title_before_;
  int start_ = -1;
};

// The picture's cells: everything drawn below the menu row.
struct Figure {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  std::vector<std::string> rows;
  bool empty() const { return right < 0; }
  friend bool operator==(const Figure& a, const Figure& b) { return a.rows == b.rows; }
};

Figure figure(const std::vector<std::string>& lines) {
  Figure f;
  for (std::size_t y = 1; y < lines.size(); ++y) {
    f.rows.push_back(lines[y]);
    // Braille cells are three bytes in UTF-8; count cells, not bytes.
    int x = 0;
    for (std::size_t i = 0; i < lines[y].size(); ++i) {
      const auto c = static_cast<unsigned char>(lines[y][i]);
      if ((c & 0xC0) == 0x80) continue;
      if (c != ' ') {
        f.left = std::min(f.left, x);
        f.right = std::max(f.right, x);
        f.top = std::min(f.top, static_cast<int>(y));
        f.bottom = std::max(f.bottom, static_cast<int>(y));
      }
      ++x;
    }
  }
  return f;
}

TEST(Terminal, MenuFigureWalkTurnJumpRefitAndQuit) {
  Pane pane("commands", 160, 50);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  // The menu is text in the top row, tab stop and all.
  EXPECT_EQ(pane.lines()[0], menu);
  Figure standing;
  ASSERT_TRUE(Pane::wait_for([&] {
    standing = figure(pane.lines());
    return !standing.empty();
  }));
  // Standing at the middle, facing right: its middle column is the screen's.
  EXPECT_NEAR((standing.left + standing.right) / 2, 80, 4);

  // Turn: the mirror image in the same place; again: as before.
  pane.keys("t");
  ASSERT_TRUE(Pane::wait_for([&] {
    const Figure f = figure(pane.lines());
    // Facing left, the arms and feet reach further on the other side.
    return !f.empty() && !(f == standing) && f.top == standing.top && f.bottom == standing.bottom &&
           std::abs((f.right - f.left) - (standing.right - standing.left)) <= 1;
  }));
  pane.keys("t");
  ASSERT_TRUE(Pane::wait_for([&] { return figure(pane.lines()) == standing; }));

  // Jump: the figure rises (the head from y 200 to 150 and 100) and stands again.
  pane.keys("j");
  ASSERT_TRUE(Pane::wait_for([&] {
    const Figure f = figure(pane.lines());
    return !f.empty() && f.top <= standing.top - 4;
  }));
  ASSERT_TRUE(Pane::wait_for([&] { return figure(pane.lines()) == standing; }));

  // Walk: the figure's cells move right.
  pane.keys("w");
  ASSERT_TRUE(Pane::wait_for([&] {
    const Figure f = figure(pane.lines());
    return !f.empty() && f.left >= standing.left + 8;
  }));
  pane.keys("s");

  // A smaller terminal: the picture is fitted again, smaller.
  pane.resize(100, 30);
  ASSERT_TRUE(Pane::wait_for([&] {
    const std::vector<std::string> l = pane.lines();
    const Figure f = figure(l);
    return l.size() == 30 && !l.empty() && l[0].rfind(menu, 0) == 0 && !f.empty() &&
           f.bottom - f.top < standing.bottom - standing.top - 5;
  }));

  // Too small for the picture: a notice instead, and the picture again once it fits.
  pane.resize(30, 10);
  ASSERT_TRUE(Pane::wait_for([&] {
    const std::vector<std::string> l = pane.lines();
    // The notice wraps at 30 columns.
    return l.size() > 1 &&
           (l[0] + " " + l[1]).rfind("stickwalk needs a terminal of at least 40x12", 0) == 0;
  }));
  pane.resize(100, 30);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));

  pane.keys("q");
  pane.expect_given_back(true);
}

// Each way out gives the terminal back as it was; a quit signal then ends the program
// by the same signal, as the shell's status shows.
struct WayOut {
  const char* name;
  std::function<void(const Pane&)> take;
  int status = 0;
};

void PrintTo(const WayOut& way, std::ostream* os) {
  *os << way.name;
}

class TerminalWayOut : public testing::TestWithParam<WayOut> {};

TEST_P(TerminalWayOut, GivesTheTerminalBackAsItWas) {
  Pane pane(GetParam().name, 100, 30);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  GetParam().take(pane);
  pane.expect_given_back(false, GetParam().status);
  // Nothing the program sent shows as text on the shell's screen (where the shell says
  // nothing of its own about a job a signal ended).
  if (GetParam().status != 0) return;
  std::vector<std::string> text;
  for (const std::string& line : pane.lines()) {
    if (!line.empty()) text.push_back(line);
  }
  EXPECT_EQ(text, (std::vector<std::string>{"shell-before", "shell-after"}));
}

void signal_program(const Pane& pane, int sig) {
  const pid_t pid = pane.program();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalWayOut,
    testing::Values(WayOut{"QuitKey", [](const Pane& p) { p.keys("q"); }},
                    WayOut{"Escape", [](const Pane& p) { p.keys("Escape"); }},
                    WayOut{"ArrowKey", [](const Pane& p) { p.keys("Up"); }},
                    WayOut{"CtrlC", [](const Pane& p) { p.keys("C-c"); }, 130},
                    WayOut{"CtrlBackslash", [](const Pane& p) { p.keys("C-\\"); }, 131},
                    WayOut{"Sigint", [](const Pane& p) { signal_program(p, SIGINT); }, 130},
                    WayOut{"Sigterm", [](const Pane& p) { signal_program(p, SIGTERM); }, 143},
                    WayOut{"Sighup", [](const Pane& p) { signal_program(p, SIGHUP); }, 129},
                    WayOut{"WhileWalking",
                           [](const Pane& p) {
                             p.keys("w");
                             signal_program(p, SIGTERM);
                           },
                           143}),
    [](const testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// Ctrl+Z: the shell's screen and settings come back while the program is stopped, and
// the program takes the terminal again when continued.
TEST(Terminal, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
  Pane pane("suspend", 100, 30);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  pane.keys("C-z");
  ASSERT_TRUE(Pane::wait_for([&] { return pane.stopped(); }));
  EXPECT_EQ(pane.format("#{alternate_on}#{cursor_flag}"), "01");
  EXPECT_EQ(pane.stopped_settings(), pane.before());
  EXPECT_EQ(pane.tty_settings(), pane.before());

  pane.go();
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  EXPECT_FALSE(figure(pane.lines()).empty());
  pane.keys("w");  // and it still reads keys
  pane.keys("q");
  pane.expect_given_back();
}

// Stopped and continued by someone else (SIGSTOP cannot be caught): whatever was done to
// the terminal meanwhile, the program takes it again.
TEST(Terminal, ContinuedAfterSigstopTheProgramTakesTheTerminalAgain) {
  Pane pane("sigstop", 100, 30);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  const pid_t pid = pane.program();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.stopped(); }));
  // The terminal set back to the shell's way while the job is stopped.
  const std::string tty = pane.format("#{pane_tty}");
  xsession::run({xsession::find_program("stty"), "-F", tty, "sane"}, {"PATH=/usr/bin:/bin"}, 10s);
  EXPECT_NE(pane.tty_settings().find(" icanon"), std::string::npos);
  pane.go();  // fg: SIGCONT, and the terminal given to the program's group again
  ASSERT_TRUE(Pane::wait_for([&] {
    return pane.tty_settings().find("-icanon") != std::string::npos && pane.program_showing();
  }));
  pane.keys("q");
  // The settings at the end are not compared: the test changed them itself meanwhile,
  // and the shell keeps its own copies of a stopped job's settings.
  EXPECT_TRUE(Pane::wait_for([&] { return pane.done(); }));
  EXPECT_EQ(pane.status(), "0\n");
  EXPECT_EQ(pane.format("#{alternate_on}#{cursor_flag}"), "01");
}

TEST(Terminal, ATerminalTooSmallIsOneLineAndStatusTwo) {
  Pane pane("small", 39, 12);
  ASSERT_TRUE(Pane::wait_for([&] { return pane.done(); }));
  EXPECT_EQ(pane.status(), "2\n");
  const std::string err = pane.err();
  EXPECT_NE(err.find("39x12"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(pane.before(), pane.after());
}

#ifdef SCREEN_BIN
// The cells of rows captured with their colours that do not have a black background,
// as "column,row" (a row cut short counts its missing cells): SGR parameters read as a
// terminal reads them, the colours carried from row to row as capture-pane writes them.
std::vector<std::string> cells_not_black(const std::vector<std::string>& rows, int cols) {
  std::vector<std::string> found;
  bool black = false;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::string& row = rows[y];
    int x = 0;
    for (std::size_t i = 0; i < row.size();) {
      if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
        std::size_t end = row.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
        if (end == std::string::npos) end = row.size() - 1;
        if (row[end] == 'm') {
          std::vector<int> p;
          std::istringstream params(row.substr(i + 2, end - i - 2));
          for (std::string v; std::getline(params, v, ';');)
            p.push_back(v.empty() ? 0 : std::stoi(v));
          if (p.empty()) p.push_back(0);
          for (std::size_t k = 0; k < p.size(); ++k) {
            if (p[k] == 0 || p[k] == 49) {
              black = false;
            } else if ((p[k] >= 40 && p[k] <= 47) || (p[k] >= 100 && p[k] <= 107)) {
              black = p[k] == 40;
            } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
              if (p[k] == 48) black = p[k + 2] == 0 || p[k + 2] == 16;
              k += 2;
            } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
              if (p[k] == 48) black = p[k + 2] == 0 && p[k + 3] == 0 && p[k + 4] == 0;
              k += 4;
            }
          }
        }
        i = end + 1;
        continue;
      }
      // One cell a character, its UTF-8 continuation bytes apart.
      if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) {
        if (!black) found.push_back(std::to_string(x) + "," + std::to_string(y));
        ++x;
      }
      ++i;
    }
    for (; x < cols; ++x) found.push_back(std::to_string(x) + "," + std::to_string(y));
  }
  return found;
}

// GNU screen, in a tmux pane as in a terminal: screen erases in the terminal's own
// colours (its terminfo entries have no bce) and shows no 24-bit colour, and takes an
// APC string, the kitty query's form, for its status line, which it shows as the title
// of the terminal it runs in. The picture must be black in every cell, and the title
// as it was once the program has gone.
struct InScreen {
  const char* name;
  const char* term;  // TERM in screen's window
  bool in_tmux;      // TMUX is left set, as when screen is started in a tmux pane
};

void PrintTo(const InScreen& c, std::ostream* os) {
  *os << c.name;
}

class TerminalInScreen : public testing::TestWithParam<InScreen> {};

TEST_P(TerminalInScreen, ThePictureIsBlackAndTheTitleAsItWas) {
  const InScreen& c = GetParam();
  std::vector<std::string> around{"env"};
  if (!c.in_tmux) around.push_back("-u");
  if (!c.in_tmux) around.push_back("TMUX");
  const std::string name = c.name;
  const fs::path rc = Pane::work_for(name) / "screenrc";
  // -U: UTF-8, as in a UTF-8 locale, which the pane's environment does not name.
  around.insert(around.end(), {SCREEN_BIN, "-q", "-U", "-c", rc.string(), "-T", c.term});
  constexpr int cols = 100, rows = 30;
  Pane pane(name, cols, rows, {}, around);
  std::vector<std::string> shown;
  ASSERT_TRUE(Pane::wait_for([&] {
    shown = pane.lines();
    return !shown.empty() && shown[0].rfind(menu, 0) == 0 && !figure(shown).empty();
  })) << testing::PrintToString(shown);
  const std::vector<std::string> coloured = pane.lines(true);
  ASSERT_EQ(coloured.size(), static_cast<std::size_t>(rows));
  const std::vector<std::string> not_black = cells_not_black(coloured, cols);
  EXPECT_TRUE(not_black.empty()) << not_black.size() << " cells, the first " << not_black.front()
                                 << "; row 2: " << testing::PrintToString(coloured[2]);
  pane.keys("q");
  ASSERT_TRUE(Pane::wait_for([&] { return pane.done(); }));
  EXPECT_EQ(pane.status(), "0\n");
  EXPECT_EQ(pane.err(), "");
  EXPECT_TRUE(Pane::wait_for([&] {
    const std::vector<std::string> l = pane.lines();
    // screen has no alternate screen unless told: the shell goes on below the picture.
    return std::any_of(l.begin(), l.end(),
                       [](const std::string& line) { return line.ends_with("shell-after"); });
  }));
  EXPECT_EQ(pane.format("#{pane_title}"), pane.title_before());
}

INSTANTIATE_TEST_SUITE_P(Screens, TerminalInScreen,
                         testing::Values(InScreen{"screen", "screen", false},
                                         InScreen{"screen256", "screen-256color", false},
                                         InScreen{"screen256tmux", "screen-256color", true}),
                         [](const testing::TestParamInfo<InScreen>& info) {
                           return std::string(info.param.name);
                         });
#endif

// A recording's frames as screens, each run of equal ones made one.
std::vector<std::vector<std::uint8_t>> screens(const fs::path& gif) {
  std::vector<std::vector<std::uint8_t>> all;
  for (const gif_frames::Frame& f : gif_frames::distinct(gif_frames::read(gif.string()).frames)) {
    all.push_back(f.indices);
  }
  return all;
}

// A session in the terminal saved with --save-keys and recorded with --record: the
// replay of the keys file draws the frames recorded, one for one, though keys came
// during holds, at key waits, during a jump and more at once than the buffer holds.
TEST(Terminal, ASavedSessionReplaysToTheFramesRecorded) {
  Pane pane("demo", 100, 30,
            {"--save-keys", "session.keys", "--record", "session.gif", "--pose-ms", "250"});
  ASSERT_TRUE(Pane::wait_for([&] { return pane.program_showing(); }));
  Figure standing;
  ASSERT_TRUE(Pane::wait_for([&] {
    standing = figure(pane.lines());
    return !standing.empty();
  }));
  // Each key goes in once the picture has moved on since the last one: keys come at
  // uneven moments of the walk, whatever the machine's speed.
  const auto moved_on = [&] {
    const Figure before = figure(pane.lines());
    return Pane::wait_for([&] { return !(figure(pane.lines()) == before); });
  };
  pane.keys("w");
  ASSERT_TRUE(moved_on());
  pane.keys("t");
  ASSERT_TRUE(moved_on());
  // A jump and eighteen keys behind it, in one write.
  pane.keys("jtnatntnatnntatnta");
  ASSERT_TRUE(moved_on());
  pane.keys("s");
  // Keys that find the buffer full are lost: q is typed again until the program ends.
  for (int tries = 0; tries < 20 && !pane.done(); ++tries) {
    pane.keys("q");
    Pane::wait_for([&] { return pane.done(); }, 1s);
  }
  pane.expect_given_back();

  const fs::path keys = pane.work() / "session.keys";
  const std::string text = read_file(keys);
  EXPECT_EQ(text.rfind("# stickwalk keys 1\n", 0), 0u) << text;
  const fs::path replayed = pane.work() / "replayed.gif";
  const xsession::Output replay = xsession::run(
      {STICKWALK_REPLAY_BIN, "--keys", keys.string(), "--gif", replayed.string()}, {}, 30s);
  ASSERT_TRUE(replay.exit.exited() && replay.exit.code() == 0)
      << replay.exit.describe() << replay.err;
  const auto live = screens(pane.work() / "session.gif");
  const auto want = screens(replayed);
  ASSERT_EQ(live.size(), want.size()) << text;
  for (std::size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(live[i] == want[i]) << "frame " << i;
}

// A saved session played in the terminal draws the replay's frames, one for one.
TEST(Terminal, PlayingAFileDrawsTheReplaysFrames) {
  const fs::path keys = fs::path(TERM_WORK_DIR) / ("played-" + std::to_string(getpid()) + ".keys");
  fs::create_directories(keys.parent_path());
  std::ofstream(keys) << "# stickwalk keys 1\nw t@4 j@6+1 n n a@9 s@12 j@12+2 q\n";
  Pane pane("play", 100, 30, {"--play", keys.string(), "--record", "played.gif"});
  pane.expect_given_back();
  const fs::path replayed = pane.work() / "replayed.gif";
  const xsession::Output replay = xsession::run(
      {STICKWALK_REPLAY_BIN, "--keys", keys.string(), "--gif", replayed.string()}, {}, 30s);
  fs::remove(keys);
  ASSERT_TRUE(replay.exit.exited() && replay.exit.code() == 0)
      << replay.exit.describe() << replay.err;
  EXPECT_TRUE(screens(pane.work() / "played.gif") == screens(replayed));
}

}  // namespace
