// The replay tool's command line: its outputs and its errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "replay.h"
#include "replay_harness.h"
#include "session/key_link.h"
#include "session/key_script.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int count_lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ReplayTool, StateLineFollowsTheTrace) {
  const harness::Run run = harness::replay({"--state", "w", "s@5", "q"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "closegraph()");
  EXPECT_EQ(lines.back(), "state(xpos=720,dir=r,walk=f,size=35,key=113)");
  EXPECT_TRUE(run.err.empty());
}

// The rest of standard error after the line that names the problem.
std::string after_first_line(const std::string& err) {
  const auto end = err.find('\n');
  return end == std::string::npos ? "" : err.substr(end + 1);
}

// One line names the problem; a command line that is not the tool's (a bad option or
// key) is followed by the usage line and a pointer to --help.
TEST(ReplayTool, BadScriptsAndOptionsFailWithOneLine) {
  struct Row {
    std::vector<std::string> args;
    const char* says;
    bool usage = true;
  };
  const std::vector<Row> rows{
      {{"#"}, "malformed"},
      {{"##"}, "malformed"},
      {{"@"}, "malformed"},
      {{"#256"}, "malformed"},
      {{"#-1"}, "malformed"},
      {{"#12x"}, "malformed"},
      {{"ab"}, "malformed"},
      {{"x@0"}, "malformed"},
      {{"x@"}, "malformed"},
      {{"x@1@2"}, "malformed"},
      {{"\x01"}, "malformed"},
      {{""}, "malformed"},
      {{"a@5", "b@3"}, "decrease"},
      {{"--bogus", "q"}, "unknown option '--bogus'"},
      {{"-x", "q"}, "unknown option '-x'"},
      {{"-@5"}, "unknown option '-@'"},
      {{"--state=1", "q"}, "option '--state' takes no value"},
      {{"q", "--png"}, "option '--png' needs a value"},
      {{"q", "--gif="}, "--gif needs a path"},
      {{"s"}, "key script used up", false},
      {{}, "no KEY given"},
      {{"--gif-last", "5", "q"}, "--gif-last does nothing without --gif"},
      {{"w"}, "kbhit calls", false},
      {{"w", "s@4294967296", "q"}, "key moment later than 10000000: 's@4294967296'"},
      {{"--frames", "-", "q"}, "--frames takes a folder, not standard output (-)"},
      {{"--gif", "-", "--png", "-", "q"}, "cannot both be written to standard output"},
      {{"--state", "--png", "-", "q"}, "--state prints on standard output, which --png - takes"},
  };
  for (const Row& row : rows) {
    const harness::Run run = harness::replay(row.args);
    const std::string what = row.args.empty() ? "(no keys)" : row.args[0];
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.err.find("stickwalk-replay: "), 0u) << what << ": " << run.err;
    EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(row.says), std::string::npos)
        << what << ": " << run.err;
    EXPECT_EQ(after_first_line(run.err), row.usage ? replay::usage_hint : "")
        << what << ": " << run.err;
  }
}

// A walk that nothing stops is cut off so many kbhit calls after the script's last key,
// not after so many from the start: a session saved after a long walk still plays to
// its end. The same script under a bound from the start is cut off.
TEST(ReplayTool, TheBoundOnAWalkCountsFromTheLastKey) {
  const std::vector<std::string> long_walk{"--state", "w", "s@150", "q"};
  struct Row {
    replay::Bound bound;
    int status;
  };
  for (const Row row : {Row{replay::Bound::after_last_key, 0}, Row{replay::Bound::from_start, 2}}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    EXPECT_EQ(replay::run(long_walk, out, err, 100, row.bound), row.status);
    std::fclose(out);
    std::fclose(err);
  }
  // The latest moment a script may name plays: the walk is stopped long before it,
  // and the getch that waits takes the quit at once.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(replay::run({"w", "s@200", "q@10000000"}, out, err, 100, replay::Bound::after_last_key),
            0);
  std::fclose(out);
  std::fclose(err);
}

// A key that begins with '-' and is longer than one character comes after "--", as
// an argument does for any program with options; a lone "-" is a key anywhere.
TEST(ReplayTool, DashKeysAfterTheEndOfOptions) {
  const harness::Run lone = harness::replay({"--state", "-", "--", "-@1"});
  ASSERT_EQ(lone.status, 0) << lone.err;
  EXPECT_EQ(lone.lines().back(), "state(xpos=320,dir=r,walk=f,size=35,key=45)");
}

// Keys that share a time are pressed at the same moment, as a key with no time of its
// own is: when getch waits for the first of them, both come at once, so the walk sees
// the stop at its first look at the keyboard.
TEST(ReplayTool, KeysWithTheSameTimeArePressedTogether) {
  const harness::Run same = harness::replay({"--state", "w@5", "s@5", "q"});
  const harness::Run untimed = harness::replay({"--state", "w@5", "s", "q"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, untimed.out);
  EXPECT_EQ(same.lines().back(), "state(xpos=320,dir=r,walk=f,size=35,key=113)");
}

bool is_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in && std::string(sig, 8) == "\x89PNG\r\n\x1a\n";
}

TEST(ReplayTool, WritesTheLastFrameAndEveryFrame) {
  const fs::path dir = fs::temp_directory_path() / ("replay-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path png = dir / "last.png";
  const fs::path frames = dir / "frames";
  const harness::Run run =
      harness::replay({"--png", png.string(), "--frames", frames.string(), "w", "s@3", "q"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(is_png(png));
  // Two steps of two poses each, then the standing figure while waiting for 'q'... at
  // least the poses of the walk are frames of their own.
  int count = 0;
  for (const auto& entry : fs::directory_iterator(frames)) {
    EXPECT_TRUE(is_png(entry.path())) << entry.path();
    ++count;
  }
  EXPECT_GE(count, 4);
  EXPECT_TRUE(fs::exists(frames / "frame-000001.png"));

  // A second run into the same folder is refused rather than mixing its frames with
  // these, and leaves them as they are.
  const auto listing = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : fs::directory_iterator(frames)) {
      files.emplace_back(entry.path().filename(), entry.file_size());
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  const harness::Run again = harness::replay({"--frames", frames.string(), "q@1"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(count_lines(again.err), 1) << again.err;
  EXPECT_NE(again.err.find("already holds frames"), std::string::npos) << again.err;
  EXPECT_EQ(listing(), before);
  fs::remove_all(dir);
}

// "-" for --png or --gif is standard output: it holds the bytes the file would hold, and
// no trace beside them; no file named "-" is made.
TEST(ReplayTool, DashWritesTheImageToStandardOutputInsteadOfTheTrace) {
  const fs::path dir = fs::temp_directory_path() / ("replay-dash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const std::string option : {"--png", "--gif"}) {
    SCOPED_TRACE(option);
    const fs::path file = dir / ("image" + option.substr(1));
    const harness::Run to_file = harness::replay({option, file.string(), "w", "s@3", "q"});
    const harness::Run to_stdout = harness::replay({option, "-", "w", "s@3", "q"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    std::ifstream in(file, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(to_stdout.out == written)
        << to_stdout.out.size() << " bytes, not " << written.size();
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status("-")));
  }
  fs::remove_all(dir);
}

// What lies in a folder, by name: the kind of each entry and, for files, their size and
// a digest of their contents.
using Listing = std::map<std::string, std::string>;

Listing list(const fs::path& dir) {
  Listing listing;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto status = fs::symlink_status(entry.path());
    std::string& what = listing[entry.path().filename()];
    if (fs::is_symlink(status)) {
      what = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_character_file(status)) {
      what = "character device";
    } else if (fs::is_directory(status)) {
      what = "folder";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      what = "file of " + std::to_string(bytes.size()) + " bytes, digest " +
             std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return listing;
}

// A folder for one test, with the things an output may be pointed at. As root it also
// holds a device that refuses every write, as /dev/full does, and a small file system
// that is full.
class FailingTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("replay-targets-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (::mknod((dir_ / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
      no_device_ = std::string("cannot make a device node: ") + std::strerror(errno);
    }
    full_fs_ = dir_ / "small";
    fs::create_directories(full_fs_);
    if (::mount("tmpfs", full_fs_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      no_full_fs_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream(full_fs_ / "kept.png") << "an earlier picture";
    fs::create_directories(full_fs_ / "frames");
    // Fill what is left.
    std::ofstream fill(full_fs_ / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) fill.flush();
  }
  void TearDown() override {
    if (mounted_) ::umount2(full_fs_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  struct Row {
    const char* what;
    std::vector<std::string> args;  // the options; the keys follow
    fs::path watched;               // the folder whose entries must stay as they were
  };

  // Each row fails with status 2 and one line, and leaves the watched folder as it was:
  // nothing removed or replaced, no partial file under a final name.
  void check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const Listing before = list(row.watched);
      std::vector<std::string> args = row.args;
      for (const char* key : {"w", "s@3", "q"}) args.emplace_back(key);
      const harness::Run run = harness::replay(args);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(count_lines(run.err), 1) << run.err;
      EXPECT_EQ(list(row.watched), before);
    }
  }

  fs::path dir_;
  fs::path full_fs_;
  std::string no_device_;
  std::string no_full_fs_;
  bool mounted_ = false;
};

TEST_F(FailingTargets, DevicesAndLinksAreWrittenThroughAndKept) {
  if (!no_device_.empty()) GTEST_SKIP() << no_device_;
  fs::create_symlink("full", dir_ / "link");
  fs::create_directories(dir_ / "frames");
  fs::create_symlink("../full", dir_ / "frames" / "frame-000001.png");
  const std::string full = (dir_ / "full").string();
  check({
      {"--png to a device", {"--png", full}, dir_},
      {"--png to a link to a device", {"--png", (dir_ / "link").string()}, dir_},
      {"--gif to a device", {"--gif", full}, dir_},
      {"--gif to a link to a device", {"--gif", (dir_ / "link").string()}, dir_},
      {"--frames to a device", {"--frames", full}, dir_},
      {"--frames to a link to a device", {"--frames", (dir_ / "link").string()}, dir_},
      {"--frames into a folder that holds a frame (a link)",
       {"--frames", (dir_ / "frames").string()},
       dir_ / "frames"},
  });
}

TEST_F(FailingTargets, AFullFileSystemKeepsWhatWasThere) {
  if (!mounted_) GTEST_SKIP() << no_full_fs_;
  check({
      {"--png over a file", {"--png", (full_fs_ / "kept.png").string()}, full_fs_},
      {"--png to a new name", {"--png", (full_fs_ / "new.png").string()}, full_fs_},
      {"--gif over a file", {"--gif", (full_fs_ / "kept.png").string()}, full_fs_},
      {"--gif to a new name", {"--gif", (full_fs_ / "new.gif").string()}, full_fs_},
      {"--frames into a folder", {"--frames", (full_fs_ / "frames").string()}, full_fs_ / "frames"},
      {"--frames into a new folder", {"--frames", (full_fs_ / "new").string()}, full_fs_},
  });
}

// The tool as a program, its standard output redirected or closed, its standard error
// read back.
struct ToolRun {
  int status = -1;
  std::string err;
};

ToolRun run_tool(const std::vector<std::string>& args, const char* stdout_path,
                 const fs::path& err_path, const char* stdin_path = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_path != nullptr) posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> all{REPLAY_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ToolRun run;
  const int spawned = ::posix_spawn(&pid, REPLAY_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

TEST(ReplayTool, ATraceThatCannotBeWrittenIsAnError) {
  const fs::path dir = fs::temp_directory_path() / ("replay-trace-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The frames of a good run, to compare with those written while standard output was
  // closed: none of the trace may end up in them.
  const std::vector<std::string> walk{"w", "s@50", "q"};
  std::vector<std::string> good_args{"--frames", (dir / "good").string()};
  good_args.insert(good_args.end(), walk.begin(), walk.end());
  ASSERT_EQ(harness::replay(good_args).status, 0);

  struct Row {
    const char* what;
    const char* stdout_path;  // nullptr: closed
    bool frames;
  };
  const std::vector<Row> rows{
      {"standard output full", "/dev/full", false},
      {"standard output closed", nullptr, false},
      {"standard output full, with frames", "/dev/full", true},
      {"standard output closed, with frames", nullptr, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path frames = dir / ("frames-" + std::to_string(++n));
    std::vector<std::string> args;
    if (row.frames) args = {"--frames", frames.string()};
    args.insert(args.end(), walk.begin(), walk.end());
    const ToolRun run = run_tool(args, row.stdout_path, dir / "err");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(count_lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("trace"), std::string::npos) << run.err;
    if (row.frames) {
      EXPECT_EQ(list(frames), list(dir / "good"));
    }
  }

  // In process, the same for a stream that fails.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(replay::run(walk, full, err), 2);
  std::fclose(full);
  std::fclose(err);
  fs::remove_all(dir);
}

// Whatever a bad token holds, the error is one line of printable text of bounded length.
TEST(ReplayTool, ErrorLinesAreOneBoundedPrintableLine) {
  struct Row {
    std::vector<std::string> args;
    const char* shows;  // how the bad part appears
    // The longest the line may be: a key is cut short, a path only past the longest
    // one the system takes.
    std::size_t most = 200;
  };
  const std::vector<Row> rows{
      {{"a\nb"}, "a\\nb"},
      {{"a\rb"}, "a\\x0db"},
      {{"\x1b[31mred"}, "\\x1b[31mred"},
      {{"\x9b"
        "31m"},
       "\\x9b"},
      {{"x@1", "y\x7f@1"}, "\\x7f"},
      {{std::string(100 * 1024, 'k')}, "kkk..."},
      {{std::string(100 * 1024, '\n')}, "\\n\\n..."},
      {{"--\x1b]0;title\x07"}, "--\\x1b]0;title\\x07"},
      {{"--png", "/no/such/dir/\x1b[2J\n.png", "q@1"}, "\\x1b[2J\\n.png"},
      {{"--frames", std::string(100 * 1024, 'd') + "/x", "q@1"}, "ddd...", PATH_MAX + 200},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const harness::Run run = harness::replay(row.args);
    const std::string what = "row " + std::to_string(i);
    EXPECT_EQ(run.status, 2) << what;
    ASSERT_FALSE(run.err.empty()) << what;
    // The line itself; a bad key or option is followed by the fixed usage lines.
    const std::string line = run.err.substr(0, run.err.find('\n'));
    const std::string rest = after_first_line(run.err);
    EXPECT_TRUE(rest.empty() || rest == replay::usage_hint) << what << ": " << run.err;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 32 && c <= 126; }))
        << what;
    EXPECT_LE(line.size(), row.most) << what;
    EXPECT_NE(line.find(row.shows), std::string::npos) << what << ": " << run.err;
  }
}

}  // namespace

namespace {

// The tool as a program reading standard input from `in`; its trace and standard error.
struct PipedRun {
  int status = -1;
  std::string out;
  std::string err;
};

PipedRun run_with_input(const std::vector<std::string>& args, const fs::path& in,
                        const fs::path& dir) {
  const fs::path out = dir / "out";
  std::ofstream{out};
  const ToolRun run = run_tool(args, out.c_str(), dir / "err", in.c_str());
  std::ifstream file(out, std::ios::binary);
  return {run.status, std::string(std::istreambuf_iterator<char>(file), {}), run.err};
}

// A keys file, named or on standard input, presses what the same keys on the command
// line press; holds and key waits (`@T+H`) and a closed window (`#quit`) included.
TEST(ReplayTool, KeysFromAFileAreTheCommandLinesKeys) {
  const fs::path dir = fs::temp_directory_path() / ("replay-keys-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> keys{"j",      "t@0+9", "w@0+14", "j@7",     "a@9+1",
                                      "n@12+1", "t",     "s@30+2", "#quit@40"};
  std::ofstream(dir / "run.keys") << "# stickwalk keys 1\n"
                                  << "j t@0+9   # a turn during the jump\n"
                                  << "w@0+14 j@7\n\n"
                                  << "a@9+1 n@12+1 t s@30+2 #quit@40\n";
  std::vector<std::string> args{"--state"};
  args.insert(args.end(), keys.begin(), keys.end());
  const harness::Run expected = harness::replay(args);
  ASSERT_EQ(expected.status, 0) << expected.err;
  EXPECT_EQ(expected.lines().back(), "state(xpos=340,dir=l,walk=f,size=35,key=27)");

  const harness::Run named = harness::replay({"--state", "--keys", (dir / "run.keys").string()});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, expected.out);
  const PipedRun piped = run_with_input({"--state", "--keys", "-"}, dir / "run.keys", dir);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected.out);

  // A bad file: one line with its name, line and token, and no usage hint after it.
  std::ofstream(dir / "bad.keys") << "# stickwalk keys 1\nw\nj@5 s@4\n";
  const harness::Run bad = harness::replay({"--keys", (dir / "bad.keys").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "stickwalk-replay: --keys " + (dir / "bad.keys").string() +
                         ":3: key times must not decrease: 's@4'\n");
  const PipedRun bad_piped = run_with_input({"--keys", "-"}, dir / "bad.keys", dir);
  EXPECT_EQ(bad_piped.status, 2);
  EXPECT_EQ(bad_piped.err,
            "stickwalk-replay: --keys -: standard input:3: key times must not decrease: 's@4'\n");
  // A moment past the bound is refused as any bad token is, before the run; a file of
  // no keys plays as one without a quit does, to the wait for the first key.
  struct FileRow {
    const char* name;
    std::string text;
    std::string err;
    bool runs;  // whether the trace went out before the error
  };
  const std::vector<FileRow> file_rows{
      {"late.keys", "# stickwalk keys 1\nw s@4294967296 q\n",
       "--keys " + (dir / "late.keys").string() +
           ":2: key moment later than 10000000: 's@4294967296'",
       false},
      {"empty.keys", "# stickwalk keys 1\n", "key script used up", true},
  };
  for (const FileRow& row : file_rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(dir / row.name) << row.text;
    const harness::Run run = harness::replay({"--keys", (dir / row.name).string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "stickwalk-replay: " + row.err + "\n");
    EXPECT_EQ(run.out.empty(), !row.runs) << run.out.substr(0, 200);
  }
  // Keys in both places are a usage error.
  const harness::Run both = harness::replay({"--keys", (dir / "run.keys").string(), "q"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
  EXPECT_EQ(after_first_line(both.err), replay::usage_hint);
  fs::remove_all(dir);
}

// --link prints the link that plays the keys in the page at a URL: the address as the
// browser writes it (what the page's Share puts before "#keys="), and the keys as the
// page keeps them, so that the two links are the same characters.
TEST(ReplayTool, LinkPrintsThePagesShareLink) {
  const fs::path dir = fs::temp_directory_path() / ("replay-link-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "walk.keys").string();
  // Comments and line breaks are the file's own: the page's keys are written anew.
  std::ofstream(file) << "# stickwalk keys 1\n# a walk and a turn\nw\nt@3   # turn\nq@9\n";
  const std::string keys = "#keys=" + platform::link_of_keys("# stickwalk keys 1\nw t@3 q@9\n");
  struct Row {
    const char* url;
    const char* address;  // printed before the keys; null: refused, with this in the line
    const char* says = nullptr;
  };
  const std::vector<Row> rows{
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000/"},
      {"http://127.0.0.1:8000/stickwalk/", "http://127.0.0.1:8000/stickwalk/"},
      // Another link's keys, or any fragment, give way to these.
      {"https://example.org/s/index.html#keys=IyBzdGlja3dhbGsga2V5cyAx",
       "https://example.org/s/index.html"},
      {"https://example.org/?v=2#top", "https://example.org/?v=2"},
      // Written as the address bar holds it once the page is open.
      {"HTTPS://Example.ORG:443/My Page/", "https://example.org/My%20Page/"},
      {"http://[::1]:8080/caf\xc3\xa9", "http://[::1]:8080/caf%C3%A9"},
      {"file:///home/me/build/web/index.html", "file:///home/me/build/web/index.html"},
      {"file://localhost/srv/index.html", "file:///srv/index.html"},
      {"build/web/index.html", nullptr, "it is not a URL"},
      {"localhost:8000", nullptr, "'localhost:' is no scheme"},
      {"javascript:alert(1)", nullptr, "'javascript:' is no scheme"},
      {"http://", nullptr, "it names no host"},
      {"http:example.org", nullptr, "no // before its host"},
      {"http://example.org:80000/", nullptr, "its port is not a number"},
      {"http://exa mple.org/", nullptr, "its host holds ' '"},
      {"http://example.org/\nx", nullptr, "control character"},
  };
  for (const Row& row : rows) {
    const harness::Run run = harness::replay({"--keys", file, "--link", row.url});
    if (row.address != nullptr) {
      EXPECT_EQ(run.status, 0) << row.url << ": " << run.err;
      EXPECT_EQ(run.out, row.address + keys + "\n") << row.url;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 2) << row.url;
      EXPECT_EQ(run.out, "") << row.url;
      EXPECT_EQ(count_lines(run.err), 1) << run.err;
      EXPECT_TRUE(run.err.starts_with("stickwalk-replay: --link '")) << run.err;
      EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
  }

  // The keys of the command line link as a file of the same keys does, and the link
  // plays those keys.
  const harness::Run typed = harness::replay({"--link", "http://h/", "w", "t@3", "q@9"});
  EXPECT_EQ(typed.out, "http://h/" + keys + "\n");
  std::vector<platform::ScriptKey> linked, filed;
  std::string problem;
  ASSERT_TRUE(platform::keys_of_link(keys.substr(6), linked, problem)) << problem;
  ASSERT_TRUE(platform::read_keys_file(file, filed, problem)) << problem;
  ASSERT_EQ(linked.size(), filed.size());
  for (std::size_t i = 0; i < linked.size(); ++i) {
    EXPECT_EQ(linked[i].code, filed[i].code);
    EXPECT_EQ(linked[i].at, filed[i].at);
  }

  // A bad keys file is its own line; the outputs of a run are refused, as nothing runs.
  std::ofstream(dir / "bad.keys") << "# stickwalk keys 2\nw\n";
  const harness::Run bad =
      harness::replay({"--keys", (dir / "bad.keys").string(), "--link", "http://h/"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(
      bad.err.starts_with("stickwalk-replay: --keys " + (dir / "bad.keys").string() + ":1: "))
      << bad.err;
  EXPECT_EQ(count_lines(bad.err), 1) << bad.err;
  for (const char* other : {"--state", "--png=x.png", "--gif=x.gif", "--frames=x"}) {
    const harness::Run both = harness::replay({"--link", "http://h/", other, "q"});
    EXPECT_EQ(both.status, 2) << other;
    EXPECT_NE(both.err.find("runs nothing"), std::string::npos) << both.err;
    EXPECT_EQ(after_first_line(both.err), replay::usage_hint);
  }
  fs::remove_all(dir);
}

}  // namespace
