// libFuzzer target over the replay tool: the input becomes its argument vector, and
// whatever the arguments, the tool must either finish (status 0, nothing on standard
// error) or give its one-line error (status 2), and the same arguments must give the
// same result when run again in the same process.
//
// The input is split into arguments at every newline and NUL byte, so a space or any
// other byte can be part of one, and an empty argument is two separators in a row (an
// empty last piece, after a final separator, is not an argument). An input that starts
// as a keys file does ("# stickwalk keys") is one instead: it is run with --keys, and
// if it parses, the keys written out again must parse to the same keys.
//
// Nothing may be written where the input says: the path of --png or --gif (however the
// option is written) always becomes a file in a scratch directory, and that of --frames
// a regular file there, so a run with frames fails on its first frame, with its one-line
// error, instead of writing a file for each of up to 200,000 frames. An empty path is kept, for its
// own error. The path of --keys is the scratch keys file (never standard input, which would wait).
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "replay.h"
#include "session/key_script.h"

namespace {

namespace fs = std::filesystem;

// A walk that nothing stops ends at the tool's bound on kbhit calls. The tool's own
// bound costs tens of seconds a run under the sanitizers; this one, a fraction of a
// second, and it still leaves room for many patrols across the screen.
constexpr unsigned long kbhit_limit = 1000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "replay fuzzer: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Where the runs' files go: made once, removed when the fuzzer ends.
struct Scratch {
  fs::path dir;
  std::string png;
  std::string gif;
  std::string frames;
  std::string keys;

  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "stickwalk-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a scratch directory");
    dir = tmpl;
    png = (dir / "last.png").string();
    gif = (dir / "run.gif").string();
    frames = (dir / "frames").string();
    keys = (dir / "input.keys").string();
    std::ofstream(keys) << platform::keys_header << "\nq\n";
    std::ofstream(frames) << "not a directory\n";
    if (!fs::is_regular_file(frames)) fail("cannot make " + frames);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

// The scratch path that stands in for the path of the option `arg` names; empty when
// it names no path option.
std::string scratch_path(const std::string& arg) {
  if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return {};
  const std::string name = arg.substr(2, arg.find('=') - 2);
  if (name.empty()) return {};
  const auto names = [&](const char* option) { return std::string(option).starts_with(name); };
  if (names("png")) return scratch().png;
  if (names("gif")) return scratch().gif;
  if (names("frames")) return scratch().frames;
  if (names("keys")) return scratch().keys;
  return {};
}

std::vector<std::string> arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string piece;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\0') {
      args.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) args.push_back(std::move(piece));

  // Every path an option could take is replaced, wherever it stands: the argument
  // after a path option (the tool takes it even when it looks like an option or follows
  // "--" itself, so replacing more than it reads is only safe), and the value after '='.
  // Long options may be shortened to any prefix that is not ambiguous ("--g", "--pn").
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string path = scratch_path(args[i]);
    if (path.empty()) continue;
    const std::size_t eq = args[i].find('=');
    if (eq != std::string::npos) {
      if (eq + 1 < args[i].size()) args[i] = args[i].substr(0, eq + 1) + path;
    } else if (i + 1 < args.size() && !args[i + 1].empty()) {
      args[++i] = path;
    }
  }
  return args;
}

// A stream that keeps only a digest of what is written to it, its line count and its
// first bytes: a runaway walk writes well over 100 MB of trace.
struct Sink {
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  std::size_t bytes = 0;
  std::size_t lines = 0;
  char last = 0;
  std::string head;

  static constexpr std::size_t head_size = 4096;

  bool operator==(const Sink&) const = default;
};

ssize_t sink_write(void* cookie, const char* buf, std::size_t size) {
  Sink& s = *static_cast<Sink*>(cookie);
  for (std::size_t i = 0; i < size; ++i) {
    s.digest = (s.digest ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    if (buf[i] == '\n') ++s.lines;
  }
  if (s.head.size() < Sink::head_size) {
    s.head.append(buf, std::min(size, Sink::head_size - s.head.size()));
  }
  if (size > 0) s.last = buf[size - 1];
  s.bytes += size;
  return static_cast<ssize_t>(size);
}

FILE* open_sink(Sink& sink) {
  cookie_io_functions_t io{};
  io.write = sink_write;
  FILE* f = ::fopencookie(&sink, "w", io);
  if (f == nullptr) fail("fopencookie failed");
  return f;
}

struct Result {
  int status = 0;
  Sink out;
  Sink err;
  bool operator==(const Result&) const = default;
};

Result run_once(const std::vector<std::string>& args) {
  Result r;
  FILE* out = open_sink(r.out);
  FILE* err = open_sink(r.err);
  r.status = replay::run(args, out, err, kbhit_limit);
  std::fclose(out);
  std::fclose(err);
  return r;
}

std::string describe(const std::vector<std::string>& args, const Result& r) {
  std::string text = "arguments:";
  for (const std::string& a : args) text += " [" + a + "]";
  text += "\nstatus " + std::to_string(r.status) + ", " + std::to_string(r.out.bytes) +
          " bytes of trace, standard error (" + std::to_string(r.err.lines) + " lines):\n" +
          r.err.head;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  scratch();
  return 0;
}

// An input that is a keys file: its keys written out again read back the same.
std::vector<std::string> keys_file_arguments(std::string_view text) {
  std::ofstream(scratch().keys, std::ios::binary | std::ios::trunc) << text;
  std::vector<platform::ScriptKey> keys;
  std::string problem;
  if (!platform::parse_keys_file(text, keys, problem)) {
    if (problem.empty() || problem.find('\n') != std::string::npos) {
      fail("a bad keys file is not one line: [" + problem + "]");
    }
  } else {
    std::vector<platform::ScriptKey> again;
    const std::string written = platform::format_keys_file(keys);
    if (!platform::parse_keys_file(written, again, problem)) {
      fail("keys written out do not read back: " + problem + "\n" + written);
    }
    const auto same = [](const platform::ScriptKey& a, const platform::ScriptKey& b) {
      return a.code == b.code && a.quit == b.quit && a.at == b.at;
    };
    if (!std::equal(keys.begin(), keys.end(), again.begin(), again.end(), same)) {
      fail("keys written out read back as other keys\n" + written);
    }
  }
  return {"--keys", scratch().keys};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args =
      text.starts_with("# stickwalk keys") ? keys_file_arguments(text) : arguments(data, size);
  const Result first = run_once(args);
  if (first.status == 0) {
    if (first.err.bytes != 0) fail("status 0 with an error message\n" + describe(args, first));
  } else if (first.status == replay::usage_error) {
    // One line, and after a bad option or key the two lines of the usage hint.
    const std::string_view hint = replay::usage_hint;
    const std::string& head = first.err.head;
    const bool one_line = first.err.lines == 1 && first.err.last == '\n';
    const bool with_hint = first.err.lines == 3 && head.size() == first.err.bytes &&
                           head.ends_with(hint) && head.find('\n') + 1 == head.size() - hint.size();
    if (!one_line && !with_hint) fail("the error is not one line\n" + describe(args, first));
  } else {
    fail("unexpected status\n" + describe(args, first));
  }

  // Whatever the run before left behind (the figure's state, keys in the buffer, the
  // console's cursor, the device), a second run must start afresh.
  const Result second = run_once(args);
  if (!(second == first)) {
    fail("a second run gave another result\nfirst run: " + describe(args, first) +
         "\nsecond run: " + describe(args, second));
  }
  return 0;
}
