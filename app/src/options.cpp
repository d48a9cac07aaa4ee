/*
 * Turns the argument list into a CommandLine value, and holds the help text and version line that
 * go with it. One getopt_long loop fills the options, checking each value as it arrives; rules
 * that concern two options at once wait until the loop has ended, so the order of the arguments
 * does not matter to them. The first problem found ends the parse with a one-line message, which
 * the caller prints.
 */
#include "app/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "app/cli.h"
#include "platform/printable.h"

namespace app {

// The ranges and defaults quoted here are plain text: keep them in step with the checks in
// parse_command_line and the initial values in Options.
const char* const usage =
    "Usage: stickwalk [OPTION]...\n"
    "A stick figure that walks, turns, stops, jumps, and moves away or nearer, each on\n"
    "one key press.\n"
    "\n"
    "  -f, --fullscreen    start in full screen\n"
    "  -w, --window        start in a window (the default)\n"
    "  -t, --terminal      draw in this terminal instead of a window (for a text\n"
    "                      console or SSH; at least 40x12 cells)\n"
    "      --scale N       open the window at N times 640x480 (N from 1 to 16), and\n"
    "                      keep a whole scale in full screen\n"
    "      --scale fit     fill the window or screen, aspect kept, scaled smoothly\n"
    "                      (the default where the largest whole scale that fits\n"
    "                      would leave over a quarter of the screen's height black)\n"
    "      --pose-ms MS    keep each pose on view for MS milliseconds (20 to 1000,\n"
    "                      default 100)\n"
    "      --record FILE.gif\n"
    "                      record the session as an animated GIF (- for standard\n"
    "                      output, which must not be a terminal)\n"
    "      --save-keys FILE.keys\n"
    "                      save the session's keys, to play or replay exactly\n"
    "                      (- for standard output)\n"
    "      --play FILE.keys\n"
    "                      play a saved session (- for standard input); a key\n"
    "                      typed meanwhile takes over\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Keys: W walk, T turn, S stop, J jump, A move away, N move nearer (either case);\n"
    "every other key quits. Alt+Enter toggles full screen, PrintScreen saves the\n"
    "screen as a PNG in the pictures folder, Pause pauses until the next key.\n";

// No newline at the end; main adds it.
std::string version_line(const char* program) {
  return std::string(program) + " " + STICKWALK_VERSION;
}

namespace {

// Numbering from 256 keeps these clear of every option letter, and getopt_problem relies on it: an
// optopt of 256 or more marks a long option.
enum : int { scale_opt = 256, pose_ms_opt, record_opt, save_keys_opt, play_opt };

// The leading colon makes a missing value come back as ':' instead of '?'. No letter is followed
// by a colon, so none takes a value.
constexpr const char* shorts = ":hVfwt";
// The row with the null name ends the table, both for getopt_long and for the search in
// getopt_problem.
constexpr option longs[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"fullscreen", no_argument, nullptr, 'f'},
    {"window", no_argument, nullptr, 'w'},
    {"terminal", no_argument, nullptr, 't'},
    {"scale", required_argument, nullptr, scale_opt},
    {"pose-ms", required_argument, nullptr, pose_ms_opt},
    {"record", required_argument, nullptr, record_opt},
    {"save-keys", required_argument, nullptr, save_keys_opt},
    {"play", required_argument, nullptr, play_opt},
    {nullptr, 0, nullptr, 0},
};

// True only if the whole text is a number within low to high. "3x" fails because parsing stops
// before the end, and "+3" because from_chars takes no plus sign. A number out of range may
// already be in `value` on failure, so callers must then give up the result.
bool whole_number(std::string_view text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc{} && ptr == end && value >= low && value <= high;
}

// Starts from a fresh CommandLine, so options read before the problem are dropped.
CommandLine error(std::string line) {
  CommandLine c;
  c.action = CommandLine::Action::error;
  c.error = std::move(line);
  return c;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine c;
  Options& o = c.options;
  // The last option that acts only on a window, which --terminal leaves without one.
  const char* window_option = nullptr;
  opterr = 0;
  optind = 0;  // glibc: start afresh, so that a second parse in one process works too
  for (;;) {
    const int opt = getopt_long(argc, argv, shorts, longs, nullptr);
    if (opt == -1) break;
    // A string_view must not be made from null, which optarg is for options without a value.
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (opt) {
      case 'h':
        // Returns at once, so later arguments go unread: "-h --scale 99" shows the help, while
        // "--scale 99 -h" is an error.
        c.action = CommandLine::Action::help;
        return c;
      case 'V':
        c.action = CommandLine::Action::version;
        return c;
      case 'f':
        o.fullscreen = true;
        window_option = "--fullscreen";
        break;
      case 'w':
        o.fullscreen = false;
        window_option = "--window";
        // Asking for the default still counts as a window option, so "-t -w" is refused.
        break;
      case 't':
        o.terminal = true;
        break;
      case scale_opt:
        if (value == "fit") {
          o.fit = true;
          // Each form of --scale undoes the other, so the last one wins: "--scale 3 --scale fit"
          // ends with scale 0 and fit true.
          o.scale = 0;
        } else if (whole_number(value, 1, 16, o.scale)) {
          o.fit = false;
        } else {
          return error("--scale takes a whole number from 1 to 16, or fit, not '" +
                       platform::printable(value) + "'");
        }
        window_option = "--scale";
        break;
      case pose_ms_opt:
        if (!whole_number(value, 20, 1000, o.pose_ms)) {
          return error("--pose-ms takes a whole number of milliseconds from 20 to 1000, not '" +
                       platform::printable(value) + "'");
        }
        break;
      case record_opt:
        if (value.empty()) return error("--record needs a file name");
        o.record = value;
        break;
      case save_keys_opt:
        if (value.empty()) return error("--save-keys needs a file name");
        o.save_keys = value;
        break;
      case play_opt:
        if (value.empty()) return error("--play needs a file name, or - for standard input");
        o.play = value;
        break;
      default:
        return error(cli::getopt_problem(opt, shorts, longs, argv));
    }
  }
  // By default glibc moves plain arguments behind the options, so optind is at the first of them
  // once the loop ends.
  if (optind < argc) {
    return error("unexpected argument '" + platform::printable(argv[optind]) + "'");
  }
  // An option that would do nothing is refused rather than ignored in silence.
  if (o.terminal && window_option != nullptr) {
    return error(std::string(window_option) + " is for the window; --terminal opens none");
  }
  if (o.terminal && o.record == "-") {
    return error("--record - writes to standard output, where --terminal draws");
  }
  if (o.terminal && o.save_keys == "-") {
    return error("--save-keys - writes to standard output, where --terminal draws");
  }
  // Two outputs in one stream would interleave and spoil both.
  if (o.record == "-" && o.save_keys == "-") {
    return error("--record - and --save-keys - cannot both write to standard output");
  }
  return c;
}

}  // namespace app
