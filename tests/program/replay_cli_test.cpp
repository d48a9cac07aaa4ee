// The replay tool's command line: its outputs and its errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay_harness.h"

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

TEST(ReplayTool, BadScriptsAndOptionsFailWithOneLine) {
  struct Row {
    std::vector<std::string> args;
    const char* says;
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
      {{"--bogus", "q"}, "unknown option"},
      {{"q", "--png"}, "needs a path"},
      {{"s"}, "key script used up"},
      {{}, "key script used up"},
      {{"w"}, "kbhit calls"},
  };
  for (const Row& row : rows) {
    const harness::Run run = harness::replay(row.args);
    const std::string what = row.args.empty() ? "(no keys)" : row.args[0];
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(count_lines(run.err), 1) << what << ": " << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << what << ": " << run.err;
  }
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
  fs::remove_all(dir);
}

}  // namespace
