// Both programs' command lines, run as a user runs them: with no display at all, so
// that every line here is answered before a window could open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "xsession/process.h"
#include "xsession/xserver.h"

namespace {

struct Row {
  std::vector<std::string> args;
  int status;
  // The first line the program writes (standard output for status 0, else standard
  // error), and for errors the line after it.
  std::string first;
  std::string second = {};
};

void check(const std::string& program, const std::string& name, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::string shown = name;
    for (const std::string& a : row.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const xsession::Output out = xsession::run(argv, {}, xsession::milliseconds(10000));
    ASSERT_TRUE(out.exit.exited()) << out.exit.describe();
    EXPECT_EQ(out.exit.code(), row.status);
    const std::string& text = row.status == 0 ? out.out : out.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), row.first);
    if (row.status == 0) {
      EXPECT_EQ(out.err, "");
    } else {
      EXPECT_EQ(out.out, "");
      const auto next = text.find('\n') + 1;
      EXPECT_EQ(text.substr(next, text.find('\n', next) - next), row.second);
    }
  }
}

TEST(CommandLine, Stickwalk) {
  const std::string usage = "Usage: stickwalk [OPTION]...";
  const std::string again = "Try 'stickwalk --help'.";
  const std::string scale = "stickwalk: --scale takes a whole number from 1 to 16, or fit, not ";
  const std::string pose =
      "stickwalk: --pose-ms takes a whole number of milliseconds from 20 to 1000, not ";
  check(STICKWALK_BIN, "stickwalk",
        {
            {{"--help"}, 0, usage},
            {{"-h"}, 0, usage},
            {{"--he"}, 0, usage},
            {{"--version"}, 0, "stickwalk 1.0.0"},
            {{"-V"}, 0, "stickwalk 1.0.0"},
            // Good values pass on to the option read after them.
            {{"-f", "--scale", "3", "-V"}, 0, "stickwalk 1.0.0"},
            {{"-w", "--scale=16", "--pose-ms", "20", "-V"}, 0, "stickwalk 1.0.0"},
            {{"--scale", "1", "--scale", "fit", "--pose-ms=1000", "-V"}, 0, "stickwalk 1.0.0"},
            {{"--fullscreen", "--window", "--record", "x.gif", "-fwV"}, 0, "stickwalk 1.0.0"},
            {{"-t", "--terminal", "-tV"}, 0, "stickwalk 1.0.0"},
            {{"--bogus"}, 2, "stickwalk: unknown option '--bogus'", again},
            {{"--bogus=1"}, 2, "stickwalk: unknown option '--bogus'", again},
            {{"-x"}, 2, "stickwalk: unknown option '-x'", again},
            {{"-fx"}, 2, "stickwalk: unknown option '-x'", again},
            {{"stray"}, 2, "stickwalk: unexpected argument 'stray'", again},
            {{"-f", "stray", "--scale", "2"}, 2, "stickwalk: unexpected argument 'stray'", again},
            {{"--help=1"}, 2, "stickwalk: option '--help' takes no value", again},
            {{"--fullscreen=yes"}, 2, "stickwalk: option '--fullscreen' takes no value", again},
            {{"--terminal=yes"}, 2, "stickwalk: option '--terminal' takes no value", again},
            // The terminal is the program's standard output, here a pipe: one line.
            {{"--terminal"},
             2,
             "stickwalk: standard output is not a terminal (--terminal draws in the terminal it "
             "runs in)"},
            {{"--scale"}, 2, "stickwalk: option '--scale' needs a value", again},
            {{"--scale", "0"}, 2, scale + "'0'", again},
            {{"--scale", "17"}, 2, scale + "'17'", again},
            {{"--scale", "x"}, 2, scale + "'x'", again},
            {{"--scale", "3x"}, 2, scale + "'3x'", again},
            {{"--scale", "-1"}, 2, scale + "'-1'", again},
            {{"--scale="}, 2, scale + "''", again},
            {{"--scale", "Fit"}, 2, scale + "'Fit'", again},
            {{"--pose-ms"}, 2, "stickwalk: option '--pose-ms' needs a value", again},
            {{"--pose-ms", "5"}, 2, pose + "'5'", again},
            {{"--pose-ms", "19"}, 2, pose + "'19'", again},
            {{"--pose-ms", "1001"}, 2, pose + "'1001'", again},
            {{"--pose-ms", "99999999999"}, 2, pose + "'99999999999'", again},
            {{"--record"}, 2, "stickwalk: option '--record' needs a value", again},
            {{"--record="}, 2, "stickwalk: --record needs a file name", again},
            // The first problem is the one named; help after it is not reached.
            {{"--scale", "0", "--help"}, 2, scale + "'0'", again},
            // What the user typed is quoted escaped, so that the line stays one line
            // and nothing reaches the terminal as a control sequence.
            {{"--sc\x1b[31male"}, 2, "stickwalk: unknown option '--sc\\x1b[31male'", again},
            {{"--scale", "1\n2"}, 2, scale + "'1\\n2'", again},
            {{"--scale", "1", "x\ry"}, 2, "stickwalk: unexpected argument 'x\\x0dy'", again},
        });
}

TEST(CommandLine, StickwalkReplay) {
  const std::string usage = "Usage: stickwalk-replay [OPTION]... KEY...";
  check(REPLAY_BIN, "stickwalk-replay",
        {
            {{"--help"}, 0, usage},
            {{"-h"}, 0, usage},
            {{"--version"}, 0, "stickwalk-replay 1.0.0"},
            {{"-V"}, 0, "stickwalk-replay 1.0.0"},
            {{"--state", "-V", "q"}, 0, "stickwalk-replay 1.0.0"},
            {{"--bogus", "q"}, 2, "stickwalk-replay: unknown option '--bogus'", usage},
            {{"-x"}, 2, "stickwalk-replay: unknown option '-x'", usage},
            {{"--png"}, 2, "stickwalk-replay: option '--png' needs a value", usage},
            {{"--version=2"}, 2, "stickwalk-replay: option '--version' takes no value", usage},
            {{"ab"}, 2, "stickwalk-replay: malformed key: 'ab'", usage},
        });
}

// Where a run's standard output goes (input_closed: nowhere that is read back, and
// standard input is closed).
enum class Out { pipe, full, closed, terminal, input_closed };

// Runs `argv` with standard output as `where` says; standard output is read back only
// from a pipe.
xsession::Output run_with(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          Out where) {
  const auto timeout = xsession::milliseconds(10000);
  if (where == Out::pipe) return xsession::run(argv, env, timeout);
  xsession::SpawnOptions options;
  options.argv = argv;
  options.env = env;
  xsession::Fd target;
  xsession::Fd terminal;  // the master side, open while the program runs
  if (where == Out::full) target = xsession::Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (where == Out::input_closed) {
    target = xsession::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    options.closed_fds = {0};
  }
  if (where == Out::terminal) {
    terminal = xsession::Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal && ::grantpt(terminal.get()) == 0 && ::unlockpt(terminal.get()) == 0) {
      target = xsession::Fd(::open(::ptsname(terminal.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    }
  }
  if (where == Out::closed) options.closed_fds = {1};
  if (where != Out::closed && !target) throw std::runtime_error("no standard output to give");
  options.stdout_fd = target.get();
  xsession::Pipe err = xsession::make_pipe();
  options.stderr_fd = err.write.get();
  xsession::Child child(options);
  err.write.reset();
  xsession::Output result;
  if (!xsession::read_all(err.read.get(), result.err, xsession::Clock::now() + timeout)) {
    throw std::runtime_error("timed out: " + argv[0]);
  }
  const auto ended = child.wait(timeout);
  if (!ended) throw std::runtime_error("timed out: " + argv[0]);
  result.exit = *ended;
  return result;
}

// An X authority file holding one cookie for any display, for a server that lets in
// only clients that have it.
std::string cookie_file(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto field = [&](const std::string& bytes) {
    out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xff));
    out << bytes;
  };
  out.put('\xff').put('\xff');  // any address family
  field("");                    // any address
  field("");                    // any display number
  field("MIT-MAGIC-COOKIE-1");
  std::random_device random;
  std::string cookie;
  for (int i = 0; i < 16; ++i) cookie += static_cast<char>(random() & 0xff);
  field(cookie);
  return path;
}

// What the programs say when they cannot do what was asked: the first line on standard
// error starts with the program's name and names the cause, and the status says which
// kind of failure it was (1 an output that failed, 2 a command line that cannot be
// carried out).
TEST(CommandLine, Messages) {
  struct Row {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string says;  // the first line on standard error
    Out out = Out::pipe;
    std::vector<std::string> env = {};
    bool whole = true;          // false: the line starts so, and goes on as the machine has it
    bool unprivileged = false;  // run as nobody, to whom root's folders are closed
  };
  const std::string sw = "stickwalk: ";
  const std::string rp = "stickwalk-replay: ";
  const std::string scale = "--scale takes a whole number from 1 to 16, or fit, not ";
  const bool root = ::geteuid() == 0;
  const std::string long_path = "/nonexistent/" + std::string(100, 'a') + "/x.gif";
  // A link that leads nowhere is there itself.
  const std::string dangling = ::testing::TempDir() + "stickwalk-messages-dangling.gif";
  std::remove(dangling.c_str());
  ASSERT_EQ(::symlink("nowhere.gif", dangling.c_str()), 0) << dangling;
  const std::string late = ::testing::TempDir() + "stickwalk-messages-late.keys";
  std::ofstream(late) << "# stickwalk keys 1\nw s@4294967296 q\n";
  // A folder for outputs named twice: a file, a hard link to it and a symbolic one.
  const std::string same = ::testing::TempDir() + "stickwalk-messages-same/";
  std::filesystem::remove_all(same);
  std::filesystem::create_directories(same);
  std::ofstream(same + "old.gif") << "an earlier recording";
  ASSERT_EQ(::link((same + "old.gif").c_str(), (same + "hard-link.gif").c_str()), 0);
  ASSERT_EQ(::symlink("old.gif", (same + "link.gif").c_str()), 0);
  // A server that refuses the programs, which have no cookie for it.
  const std::string authority = cookie_file(::testing::TempDir() + "stickwalk-messages.auth");
  const xsession::XServer refusing(::testing::TempDir() + "stickwalk-messages-xvfb.log",
                                   "640x480x24", {"-auth", authority});
  const std::string refused = "cannot open display '" + refusing.display() +
                              "': Authorization required, but no authorization protocol specified";
  const std::string unauthorised = "XAUTHORITY=/nonexistent";
  const std::vector<Row> rows{
      // --help and --version that cannot be written fail as other tools do.
      {STICKWALK_BIN, {"--help"}, 1, sw + "write error: No space left on device", Out::full},
      {STICKWALK_BIN, {"--version"}, 1, sw + "write error: Bad file descriptor", Out::closed},
      {REPLAY_BIN, {"--help"}, 1, rp + "write error: No space left on device", Out::full},
      {REPLAY_BIN, {"-V"}, 1, rp + "write error: Bad file descriptor", Out::closed},
      // An abbreviation that fits two options says which.
      {REPLAY_BIN,
       {"--gi", "x", "q"},
       2,
       rp + "option '--gi' is ambiguous: it could be '--gif' or '--gif-last'"},
      // Options that would do nothing are refused.
      {STICKWALK_BIN,
       {"-t", "--scale", "3"},
       2,
       sw + "--scale is for the window; --terminal opens none"},
      {STICKWALK_BIN,
       {"-f", "-t"},
       2,
       sw + "--fullscreen is for the window; --terminal opens none"},
      {STICKWALK_BIN, {"-t", "-w"}, 2, sw + "--window is for the window; --terminal opens none"},
      {REPLAY_BIN, {"--gif-last", "5", "q"}, 2, rp + "--gif-last does nothing without --gif"},
      {REPLAY_BIN, {}, 2, rp + "no KEY given"},
      {REPLAY_BIN, {"--state"}, 2, rp + "no KEY given"},
      // An output that cannot be made is named with its option, and known before the
      // window opens or the run begins.
      {STICKWALK_BIN,
       {"--record", "/nonexistent/x.gif"},
       2,
       sw + "--record /nonexistent/x.gif: the folder '/nonexistent' does not exist"},
      {STICKWALK_BIN, {"--record", "/"}, 2, sw + "--record /: Is a directory"},
      {REPLAY_BIN, {"--gif", "/dev/full", "q"}, 2, rp + "--gif /dev/full: No space left on device"},
      {REPLAY_BIN,
       {"--png", "/nonexistent/x.png", "w", "q@99"},
       2,
       rp + "--png /nonexistent/x.png: the folder '/nonexistent' does not exist"},
      {REPLAY_BIN,
       {"--frames", "/nonexistent/f", "q"},
       2,
       rp + "--frames /nonexistent/f: the folder '/nonexistent' does not exist"},
      {REPLAY_BIN, {"--frames", "/dev/null", "q"}, 2, rp + "--frames /dev/null: Not a directory"},
      // "-" is standard output: never a terminal, nor one that is closed, nor the
      // terminal --terminal draws in.
      {STICKWALK_BIN,
       {"--record", "-"},
       2,
       sw + "--record -: standard output is a terminal; redirect it to a file or a pipe",
       Out::terminal},
      {STICKWALK_BIN,
       {"--record", "-"},
       2,
       sw + "--record -: standard output is not open for writing",
       Out::closed},
      {STICKWALK_BIN,
       {"-t", "--record", "-"},
       2,
       sw + "--record - writes to standard output, where --terminal draws"},
      {STICKWALK_BIN,
       {"--save-keys", "-"},
       2,
       sw + "--save-keys -: standard output is a terminal; redirect it to a file or a pipe",
       Out::terminal},
      {STICKWALK_BIN,
       {"-t", "--save-keys", "-"},
       2,
       sw + "--save-keys - writes to standard output, where --terminal draws"},
      {STICKWALK_BIN,
       {"--record", "-", "--save-keys", "-"},
       2,
       sw + "--record - and --save-keys - cannot both write to standard output"},
      // A path that names one of the program's descriptors is that descriptor, as "-" is
      // standard output, under the same rules.
      {STICKWALK_BIN,
       {"--record", "/dev/stdout"},
       2,
       sw + "--record /dev/stdout: standard output is a terminal; redirect it to a file or a pipe",
       Out::terminal},
      {STICKWALK_BIN,
       {"--save-keys", "/dev/stdout"},
       2,
       sw + "--save-keys /dev/stdout: standard output is not open for writing",
       Out::closed},
      {STICKWALK_BIN,
       {"--record", "/dev/fd/7"},
       2,
       sw + "--record /dev/fd/7: descriptor 7 is not open for writing"},
      {STICKWALK_BIN,
       {"--record", "-", "--save-keys", "/proc/self/fd/1"},
       2,
       sw + "--record - and --save-keys /proc/self/fd/1 would write the same file"},
      {REPLAY_BIN,
       {"--gif", "/dev/stdout", "--state", "q"},
       2,
       rp + "--state prints on standard output, which --gif /dev/stdout takes"},
      // Two outputs in one place, by any names, are refused before they are begun.
      {STICKWALK_BIN,
       {"--record", same + "new.gif", "--save-keys", same + "./new.gif"},
       2,
       sw + "--record " + same + "new.gif and --save-keys " + same +
           "./new.gif would write the same file"},
      {STICKWALK_BIN,
       {"--record", same + "old.gif", "--save-keys", same + "hard-link.gif"},
       2,
       sw + "--record " + same + "old.gif and --save-keys " + same +
           "hard-link.gif would write the same file"},
      {REPLAY_BIN,
       {"--gif", same + "old.gif", "--png", same + "link.gif", "q"},
       2,
       rp + "--gif " + same + "old.gif and --png " + same + "link.gif would write the same file"},
      // Every output is tried before the window opens: one that takes no bytes too.
      {STICKWALK_BIN,
       {"--save-keys", "/dev/full"},
       2,
       sw + "--save-keys /dev/full: No space left on device"},
      // A double quote in a name is a character as any other.
      {STICKWALK_BIN,
       {"--record", "/nonexistent/a\"b/x.gif"},
       2,
       sw + "--record /nonexistent/a\"b/x.gif: the folder '/nonexistent/a\"b' does not exist"},
      {REPLAY_BIN,
       {"--gif", "-", "q"},
       2,
       rp + "--gif -: standard output is a terminal; redirect it to a file or a pipe",
       Out::terminal},
      {REPLAY_BIN,
       {"--png", "-", "w", "q"},
       2,
       rp + "--png -: standard output is a terminal; redirect it to a file or a pipe",
       Out::terminal},
      {STICKWALK_BIN,
       {"--play", "-"},
       2,
       sw + "--play -: standard input:1: not a stickwalk keys file",
       Out::pipe,
       {},
       false},
      {REPLAY_BIN,
       {"--keys", "/nonexistent/k"},
       2,
       rp + "--keys /nonexistent/k: No such file or directory"},
      // Standard input that is closed is said to be so, not read as an empty file.
      {STICKWALK_BIN,
       {"--play", "-"},
       2,
       sw + "--play -: standard input: Bad file descriptor",
       Out::input_closed},
      {REPLAY_BIN,
       {"--keys", "-"},
       2,
       rp + "--keys -: standard input: Bad file descriptor",
       Out::input_closed},
      // A moment no session reaches is refused before the window opens, as the replay
      // refuses it before its run.
      {STICKWALK_BIN,
       {"--play", late},
       2,
       sw + "--play " + late + ":2: key moment later than 10000000: 's@4294967296'"},
      // The cause is the real one: a folder on the way that is missing, a name that can
      // only be a folder's, a file system that takes no new files (which says ENOENT
      // although the folder is there). Root may write a file that others may not.
      {STICKWALK_BIN,
       {"--record", "/nonexistent/new.gif/"},
       2,
       sw + "--record /nonexistent/new.gif/: the folder '/nonexistent' does not exist"},
      {REPLAY_BIN,
       {"--gif", "/new.gif/", "q"},
       2,
       rp + "--gif /new.gif/: it ends in '/', so it names a folder, not a file"},
      {STICKWALK_BIN,
       {"--record", "/proc/version"},
       2,
       sw + "--record /proc/version: " +
           (root ? "cannot be replaced: its folder takes no new files" : "Permission denied")},
      {REPLAY_BIN,
       {"--png", "/proc/new.png", "q"},
       2,
       rp + "--png /proc/new.png: " +
           (root ? "its folder takes no new files" : "Permission denied")},
      {STICKWALK_BIN,
       {"--record", dangling},
       2,
       sw + "--record " + dangling + ": a symbolic link to 'nowhere.gif', which is not there"},
      {REPLAY_BIN,
       {"--frames", "/proc/new", "q"},
       2,
       rp + "--frames /proc/new: its folder takes no new folders"},
      // A folder that is there but closed to the user is refused before the trace.
      {REPLAY_BIN,
       {"--frames", "/proc", "w", "q@5"},
       2,
       rp + "--frames /proc: Permission denied",
       Out::pipe,
       {},
       true,
       true},
      // A path is named whole, however long.
      {STICKWALK_BIN,
       {"--record", long_path},
       2,
       sw + "--record " + long_path + ": the folder '" + long_path.substr(0, long_path.rfind('/')) +
           "' does not exist"},
      // Text from outside keeps its characters where the terminal reads UTF-8; control
      // bytes (C1 among them) and bytes that are no UTF-8 (stray, overlong, surrogate,
      // cut short) are escaped, and everything but ASCII is where it does not.
      {STICKWALK_BIN,
       {"--scale", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80"},
       2,
       sw + scale + "'caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80'",
       Out::pipe,
       {"LC_ALL=C.UTF-8"}},
      {STICKWALK_BIN,
       {"--scale", "\xc2\x9b\x1b\xff\xc0\xaf\xed\xa0\x80\xe2\x86"},
       2,
       sw + scale + "'\\xc2\\x9b\\x1b\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xe2\\x86'",
       Out::pipe,
       {"LANG=C.UTF-8"}},
      {STICKWALK_BIN, {"--scale", "caf\xc3\xa9"}, 2, sw + scale + "'caf\\xc3\\xa9'"},
      {REPLAY_BIN,
       {"--png", "/nonexistent/\xc3\xa9\n.png", "q"},
       2,
       rp + "--png /nonexistent/\xc3\xa9\\n.png: the folder '/nonexistent' does not exist",
       Out::pipe,
       {"LC_CTYPE=C.UTF-8"}},
      // So are the terminal's names that the environment gives.
      {STICKWALK_BIN,
       {"-t"},
       2,
       sw + "the terminal type 'caf\xc3\xa9\\x1b[2J' is not known to terminfo",
       Out::terminal,
       {"TERM=caf\xc3\xa9\x1b[2J", "LANG=C.UTF-8"}},
      {STICKWALK_BIN,
       {"-t"},
       2,
       sw + "STICKWALK_TERMINAL='\\x1b]0;x\\x07' is not one of kitty, sixel, symbols, blocks",
       Out::terminal,
       {"TERM=xterm", "STICKWALK_TERMINAL=\x1b]0;x\x07"}},
      // A display that cannot be had is named; the program then ends as its graphics
      // library would when not initialised.
      {STICKWALK_BIN,
       {},
       255,
       sw + "no display to open a window on (cannot open display ':99'",
       Out::pipe,
       {"DISPLAY=:99"},
       false},
      {STICKWALK_BIN,
       {},
       255,
       sw + "no display to open a window on (x11: DISPLAY is not set",
       Out::pipe,
       {},
       false},
      {STICKWALK_BIN,
       {},
       255,
       sw + "SDL_VIDEODRIVER=x11: cannot open display ':99'",
       Out::pipe,
       {"SDL_VIDEODRIVER=x11", "DISPLAY=:99"}},
      // Why a server refused the program is said in its line, and nothing else is.
      {STICKWALK_BIN,
       {},
       255,
       sw + "no display to open a window on (" + refused,
       Out::pipe,
       {"DISPLAY=" + refusing.display(), unauthorised},
       false},
      {STICKWALK_BIN,
       {},
       255,
       sw + "SDL_VIDEODRIVER=x11: " + refused,
       Out::pipe,
       {"SDL_VIDEODRIVER=x11", "DISPLAY=" + refusing.display(), unauthorised}},
      {STICKWALK_BIN,
       {},
       255,
       sw + "SDL_VIDEODRIVER=bogus names no video driver this program has (it has x11",
       Out::pipe,
       {"SDL_VIDEODRIVER=bogus", "DISPLAY=:99"},
       false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{row.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::string shown = argv[0].substr(argv[0].rfind('/') + 1);
    if (row.unprivileged && root) {
      argv.insert(argv.begin(),
                  {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    for (const std::string& a : row.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const xsession::Output out = run_with(argv, row.env, row.out);
    ASSERT_TRUE(out.exit.exited()) << out.exit.describe();
    EXPECT_EQ(out.exit.code(), row.status);
    const std::string line = out.err.substr(0, out.err.find('\n'));
    EXPECT_EQ(row.whole ? line : line.substr(0, row.says.size()), row.says) << line;
    // Where no window could be had, that one line is all.
    if (row.status == 255) {
      EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;
    }
    // Refused before anything ran: no trace, no menu.
    if (row.out == Out::pipe && row.status != 255) {
      EXPECT_EQ(out.out, "");
    }
  }
  std::remove(dangling.c_str());
  std::remove(late.c_str());
  // Nothing was written in the folder named twice.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(same), {}), 3);
  std::filesystem::remove_all(same);
}

}  // namespace
