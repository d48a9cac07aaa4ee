#include "replay.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/cli.h"
#include "app/options.h"
#include "app/program.h"
#include "backends/trace/trace.h"
#include "motion/state.h"
#include "page_link.h"
#include "platform/call_recorder.h"
#include "platform/printable.h"
#include "session/gif_recorder.h"
#include "session/key_link.h"
#include "session/key_script.h"
#include "session/output_file.h"
#include "session/png.h"

namespace replay {
namespace {

namespace fs = std::filesystem;

// Raised for anything that stops a replay: the message is the tool's one-line error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command line that is not the tool's: the usage follows the error line.
struct UsageError : Failure {
  using Failure::Failure;
};

struct Options {
  enum class Action { run, help, version };
  Action action = Action::run;
  bool state = false;
  std::string png;
  std::string frames;
  std::string gif;
  std::string keys_file;
  std::string link;  // the page's address, for --link
  unsigned long gif_last_ms = 0;
  std::vector<platform::ScriptKey> keys;
};

bool parse_number(std::string_view text, unsigned long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr == end;
}

const char* const usage_text =
    "Usage: stickwalk-replay [OPTION]... KEY...\n"
    "Runs stickwalk with no window, on a virtual clock, pressing the KEYs, and prints\n"
    "every call it makes to the platform, one a line.\n"
    "\n"
    "      --state       after the trace, print the figure's state\n"
    "      --png FILE    write the last frame the window would show as a PNG\n"
    "      --frames DIR  write every frame as DIR/frame-000001.png and on\n"
    "      --gif FILE    write every frame as one animated GIF, each for its time on view\n"
    "                    (FILE - for --png or --gif: standard output, instead of the\n"
    "                    trace; never a terminal)\n"
    "      --gif-last MS keep the last frame on view MS milliseconds longer in the GIF\n"
    "      --keys FILE   press the keys of a keys file (- for standard input) instead\n"
    "                    of KEYs\n"
    "      --link URL    print the link that plays the keys in the page at URL, as\n"
    "                    its Share makes it, instead of running them\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "KEY is a printable character other than # and @, or #N with N a code from 0 to\n"
    "255; KEY@T presses it just before the T-th kbhit call, KEY@T+H at the H-th wait\n"
    "after that call (a pose held, the pause, a getch with no key), and a KEY without\n"
    "a moment at the same moment as the key before it. #quit closes the window. A KEY\n"
    "that begins with - and is longer than one character comes after --.\n";

enum : int { state_opt = 256, png_opt, frames_opt, gif_opt, gif_last_opt, keys_opt, link_opt };

constexpr const char* shorts = ":hV";
constexpr option longs[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"state", no_argument, nullptr, state_opt},
    {"png", required_argument, nullptr, png_opt},
    {"frames", required_argument, nullptr, frames_opt},
    {"gif", required_argument, nullptr, gif_opt},
    {"gif-last", required_argument, nullptr, gif_last_opt},
    {"keys", required_argument, nullptr, keys_opt},
    {"link", required_argument, nullptr, link_opt},
    {nullptr, 0, nullptr, 0},
};

// What a file's error line begins with: the option, and "-" where the error names
// standard input or output rather than the path given.
std::string named(const char* option, const std::string& value) {
  return std::string(option) + (value == "-" ? " -: " : " ");
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  // getopt_long takes a program name first, and reorders the pointers (not the text).
  std::vector<std::string> text{"stickwalk-replay"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(text.size());
  bool gif_last = false;
  opterr = 0;
  optind = 0;  // glibc: start afresh for every run in one process
  for (;;) {
    const int opt = getopt_long(argc, argv.data(), shorts, longs, nullptr);
    if (opt == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    switch (opt) {
      case 'h':
        options.action = Options::Action::help;
        return options;
      case 'V':
        options.action = Options::Action::version;
        return options;
      case state_opt:
        options.state = true;
        break;
      case png_opt:
      case frames_opt:
      case gif_opt: {
        const char* name = opt == png_opt ? "--png" : opt == gif_opt ? "--gif" : "--frames";
        if (value.empty()) throw UsageError(std::string(name) + " needs a path");
        (opt == png_opt ? options.png : opt == gif_opt ? options.gif : options.frames) = value;
        break;
      }
      case gif_last_opt:
        gif_last = true;
        if (!parse_number(value, options.gif_last_ms) || options.gif_last_ms > 600000) {
          throw UsageError("--gif-last takes a whole number of milliseconds up to 600000, not '" +
                           platform::printable(value) + "'");
        }
        break;
      case keys_opt:
        if (value.empty()) throw UsageError("--keys needs a file name, or - for standard input");
        options.keys_file = value;
        break;
      case link_opt:
        if (value.empty()) throw UsageError("--link needs the URL of the page");
        options.link = value;
        break;
      default:
        throw UsageError(app::cli::getopt_problem(opt, shorts, longs, argv.data()));
    }
  }
  if (!options.keys_file.empty() && optind < argc) {
    throw UsageError("keys come from --keys or the command line, not both: '" +
                     platform::printable(argv[static_cast<std::size_t>(optind)]) + "'");
  }
  for (int i = optind; i < argc; ++i) {
    const platform::Moment previous =
        options.keys.empty() ? platform::Moment{} : options.keys.back().at;
    platform::ScriptKey key;
    std::string problem;
    if (!platform::parse_key(argv[static_cast<std::size_t>(i)], previous, key, problem)) {
      throw UsageError(problem);
    }
    options.keys.push_back(key);
  }
  if (!options.keys_file.empty()) {
    std::string problem;
    if (!platform::read_keys_file(options.keys_file, options.keys, problem)) {
      throw Failure(named("--keys", options.keys_file) + problem);
    }
  }
  // The program waits for a key before it can end, so a command line without one is
  // not the tool's. A keys file of no keys is a session in which none were pressed: it
  // plays, as `stickwalk --play` plays it, up to the wait for the first key.
  if (options.keys.empty() && options.keys_file.empty()) throw UsageError("no KEY given");
  // Options that would do nothing are refused rather than ignored in silence.
  if (gif_last && options.gif.empty()) throw UsageError("--gif-last does nothing without --gif");
  if (!options.link.empty()) {
    // The link is all that is printed: nothing runs, so a run's outputs would be empty.
    for (const auto& [given, name] :
         {std::pair{options.state, "--state"}, std::pair{!options.png.empty(), "--png"},
          std::pair{!options.frames.empty(), "--frames"}, std::pair{!options.gif.empty(), "--gif"},
          std::pair{gif_last, "--gif-last"}}) {
      if (given)
        throw UsageError(std::string("--link prints a link and runs nothing: ") + name +
                         " would do nothing");
    }
  }
  // "-" is standard output, which then holds the one image and nothing else.
  if (options.frames == "-") {
    throw UsageError(
        "--frames takes a folder, not standard output (-); write ./- for a folder "
        "named -");
  }
  const char* on_stdout = options.gif == "-" ? "--gif -" : options.png == "-" ? "--png -" : nullptr;
  if (options.gif == "-" && options.png == "-") {
    throw UsageError("--gif - and --png - cannot both be written to standard output");
  }
  if (on_stdout != nullptr && options.state) {
    throw UsageError(std::string("--state prints on standard output, which ") + on_stdout +
                     " takes");
  }
  return options;
}

// Presses the script's keys at their moments, and hands out the next one when the
// program waits for a key that is not pressed yet.
class Script final : public platform::ScriptedKeys {
 public:
  Script(const std::vector<platform::ScriptKey>& keys, unsigned long kbhit_limit)
      : ScriptedKeys(keys), kbhit_limit_(kbhit_limit) {}
  // A bound counted from the last key's moment; an absurdly late moment saturates.
  static unsigned long after_last_key(const std::vector<platform::ScriptKey>& keys,
                                      unsigned long calls) {
    const unsigned long last = keys.empty() ? 0 : keys.back().at.kbhit;
    return last > ULONG_MAX - calls ? ULONG_MAX : last + calls;
  }

  void before_kbhit(unsigned long n, platform::KeyBuffer& buffer) override {
    if (n > kbhit_limit_) {
      throw Failure("more than " + std::to_string(kbhit_limit_) +
                    " kbhit calls: the run does not end");
    }
    ScriptedKeys::before_kbhit(n, buffer);
  }

 private:
  void used_up(platform::KeyBuffer& /*buffer*/) override { throw Failure("key script used up"); }

  unsigned long kbhit_limit_;
};

void write_frame(const platform::Framebuffer& frame, const std::string& path) {
  std::string error;
  if (!platform::write_png(frame, path, error)) throw Failure("--frames " + error);
}

std::string frame_path(const std::string& dir, unsigned long n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06lu.png", n);
  return dir + name;
}

void print_state(std::FILE* out) {
  const float s = motion::size;
  char scale[32];
  if (s == std::floor(s) && std::fabs(s) < 1e9f) {
    std::snprintf(scale, sizeof scale, "%ld", static_cast<long>(s));
  } else {
    std::snprintf(scale, sizeof scale, "%g", static_cast<double>(s));
  }
  // The line's letters: r or l for the facing, t or f for walking or standing.
  const char dir = motion::dir == figure::Facing::left ? 'l' : 'r';
  const char walk = motion::walk == motion::Walk::walking ? 't' : 'f';
  std::fprintf(out, "state(xpos=%d,dir=%c,walk=%c,size=%s,key=%d)\n", motion::xpos, dir, walk,
               scale, static_cast<unsigned char>(motion::key));
}

// The folder for --frames: made if need be, and refused if it holds frames already, so
// that no frame of an earlier run is taken for one of this run (nor overwritten).
// Returns whether it was made here.
bool prepare_frames_dir(const std::string& dir) {
  const std::string shown = "--frames " + platform::printable_path(dir);
  const bool made = ::mkdir(dir.c_str(), 0777) == 0;
  const int err = errno;
  if (!made && err == ENOENT) {
    // Missing is the folder it would be made in, unless that is there and takes no new
    // folders (/proc and /sys say ENOENT too).
    std::string name = dir;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const fs::path parent = fs::path(name).parent_path();
    std::error_code ignored;
    if (fs::is_directory(parent.empty() ? "." : parent, ignored)) {
      throw Failure(shown + ": its folder takes no new folders");
    }
    if (!fs::exists(parent, ignored))
      throw Failure(shown + ": " + platform::missing_folder(parent));
  }
  if (!made && err != EEXIST) throw Failure(shown + ": " + std::strerror(err));
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("frame-") && name.ends_with(".png")) {
      throw Failure(shown + " already holds frames (" + platform::printable(name) +
                    "); give an empty or new folder");
    }
  }
  if (error) throw Failure(shown + ": " + error.message());
  // A folder the frames cannot be written into is known now, not after a part of the
  // trace has gone out.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw Failure(shown + ": " + std::strerror(errno));
  }
  return made;
}

// A trace that could not be written in full is a failed run, not a quiet success.
void check_written(std::FILE* out) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int err = errno;
  if (flushed && !std::ferror(out)) return;
  throw Failure(std::string("cannot write the trace: ") +
                (err != 0 ? std::strerror(err) : "write error"));
}

// Restores std::cout and the device however the run ends.
struct Installed {
  // `trace` may be null: the calls are then not recorded.
  Installed(platform::Device& device, platform::CallRecorder* trace) {
    platform::install_device(&device);
    platform::install_call_recorder(trace);
  }
  ~Installed() { platform::install_device(nullptr); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

int run_bounded(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                unsigned long kbhit_limit, Bound bound) {
  bool made_frames_dir = false;
  std::string frames_dir;
  try {
    const Options options = parse(args);
    if (options.action == Options::Action::help) {
      return app::cli::write_text(out, usage_text, "stickwalk-replay", err);
    }
    if (options.action == Options::Action::version) {
      return app::cli::write_text(out, app::version_line("stickwalk-replay") + "\n",
                                  "stickwalk-replay", err);
    }
    if (!options.link.empty()) {
      // The keys as the page's Share gives them: the page keeps a session's keys as
      // this writer writes them, and links them with the same encoder.
      std::string address;
      std::string problem;
      if (!page_address(options.link, address, problem)) {
        throw Failure("--link '" + platform::printable(options.link) + "': " + problem);
      }
      const std::string link =
          address + "#keys=" + platform::link_of_keys(platform::format_keys_file(options.keys));
      std::fputs(link.c_str(), out);
      std::fputc('\n', out);
      check_written(out);
      return 0;
    }
    // Every output is opened (or refused) before the run, not found wanting after it.
    if (!options.frames.empty()) {
      made_frames_dir = prepare_frames_dir(options.frames);
      frames_dir = options.frames;
    }
    std::string error;
    platform::OutputFile png;
    if (!options.png.empty() &&
        !(options.png == "-" ? png.open_through(::fileno(out), "standard output", error)
                             : png.open(options.png, error))) {
      throw Failure(named("--png", options.png) + error);
    }

    Script script(options.keys, bound == Bound::after_last_key
                                    ? Script::after_last_key(options.keys, kbhit_limit)
                                    : kbhit_limit);
    platform::TraceDevice device(&script);
    platform::StreamCallRecorder trace(out);
    if (!options.png.empty()) device.keep_last_frame();
    if (!options.frames.empty()) {
      device.on_frame([&](const platform::Framebuffer& frame) {
        write_frame(frame, frame_path(options.frames, device.frames()));
      });
    }
    // A recording times its frames by the trace's clock, as a window would show them.
    platform::GifRecorder recorder(device, platform::GifRecorder::Clock::device);
    if (!options.gif.empty() &&
        !(options.gif == "-" ? recorder.start_through(::fileno(out), "standard output", error)
                             : recorder.start(options.gif, error))) {
      throw Failure(named("--gif", options.gif) + error);
    }
    if (recorder.file() != nullptr && png.is_open() && recorder.file()->same_destination(png)) {
      throw UsageError("--gif " + platform::printable_path(options.gif) + " and --png " +
                       platform::printable_path(options.png) + " would write the same file");
    }
    // Standard output that carries an image carries no trace, however it was named.
    const bool gif_on_stdout =
        recorder.file() != nullptr && recorder.file()->writes_to(::fileno(out));
    const bool image_on_stdout = gif_on_stdout || (png.is_open() && png.writes_to(::fileno(out)));
    if (image_on_stdout && options.state) {
      throw UsageError("--state prints on standard output, which " +
                       (gif_on_stdout ? "--gif " + platform::printable_path(options.gif)
                                      : "--png " + platform::printable_path(options.png)) +
                       " takes");
    }
    recorder.hold_last(std::chrono::milliseconds(options.gif_last_ms));
    std::string lost;
    recorder.on_failure([&](const std::string& line) { lost = line; });
    {
      Installed installed(options.gif.empty() ? static_cast<platform::Device&>(device) : recorder,
                          image_on_stdout ? nullptr : &trace);
      platform::KeyBuffer& buffer = platform::keyboard();
      script.press_initial(buffer);
      app::run();
    }
    if (!lost.empty()) throw Failure(named("--gif", options.gif) + lost);
    if (!options.gif.empty() && !recorder.finish(error)) {
      throw Failure(named("--gif", options.gif) + error);
    }
    if (options.state) print_state(out);
    check_written(out);
    // Before any frame is shown the window is black, which is what a fresh frame holds.
    if (!options.png.empty() &&
        !platform::write_png(device.last_frame(), options.png, png, error)) {
      throw Failure(named("--png", options.png) + error);
    }
    return 0;
  } catch (const Failure& failure) {
    // A folder made for frames that none could be written to goes again (rmdir
    // removes only an empty one).
    if (made_frames_dir) ::rmdir(frames_dir.c_str());
    std::fflush(out);
    std::fprintf(err, "stickwalk-replay: %s\n", failure.what());
    if (dynamic_cast<const UsageError*>(&failure) != nullptr) std::fputs(usage_hint, err);
    return usage_error;
  }
}

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  return run_bounded(args, out, err, max_kbhits, Bound::after_last_key);
}

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        unsigned long kbhit_limit, Bound bound) {
  return run_bounded(args, out, err, kbhit_limit, bound);
}

}  // namespace replay
