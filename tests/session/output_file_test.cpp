// Writing an output file over each kind of thing that may already be at its name.
#include "session/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("output-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(OutputFileTest, WritesEachKindOfTargetAndLeavesNothingElse) {
  const std::string bytes = "new contents";
  struct Row {
    const char* what;
    // Prepares the folder; returns the path to write.
    std::function<fs::path(const fs::path&)> prepare;
    // Checks what is at the path afterwards (the bytes themselves are checked by all).
    std::function<void(const fs::path&)> check;
  };
  const std::vector<Row> rows{
      {"a new name", [](const fs::path& d) { return d / "out"; },
       [](const fs::path& p) { EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))); }},
      {"a regular file, replaced, its mode kept",
       [](const fs::path& d) {
         write_file(d / "out", "old contents that are longer");
         ::chmod((d / "out").c_str(), 0640);
         return d / "out";
       },
       [](const fs::path& p) {
         struct stat st {};
         ASSERT_EQ(::lstat(p.c_str(), &st), 0);
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a link to a regular file: still a link, the file holds just the new bytes",
       [](const fs::path& d) {
         write_file(d / "target", "old contents that are longer");
         fs::create_symlink("target", d / "out");
         return d / "out";
       },
       [](const fs::path& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(fs::read_symlink(p), "target");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path path = row.prepare(dir_);
    const std::set<std::string> before = names_in(dir_);
    std::string error;
    ASSERT_TRUE(write_output_file(path, bytes, error)) << error;
    EXPECT_EQ(read_file(path), bytes);
    row.check(path);
    std::set<std::string> after = names_in(dir_);
    after.erase(path.filename());
    std::set<std::string> expected = before;
    expected.erase(path.filename());
    EXPECT_EQ(after, expected) << "a temporary file was left behind";
  }
}

// A pipe is written through: the reader at the other end gets the bytes, and the pipe
// is still there afterwards. One that nobody reads is refused at once, not waited on.
TEST_F(OutputFileTest, WritesThroughAPipeThatIsRead) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(write_output_file(fifo, "nobody reads", error));
  EXPECT_EQ(error, fifo.string() + ": no program is reading from this pipe");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_output_file(fifo, "through the pipe", error)) << error;
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 16);
  ::close(reader);
  EXPECT_EQ(std::string(got), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"pipe"});
}

// An open descriptor (standard output for "-") is written through a copy: the descriptor
// itself stays open, and one inherited without blocking still takes everything, as a
// slow reader empties it.
TEST_F(OutputFileTest, WritesThroughADescriptorAndLeavesItOpen) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
  });
  // Many times what a pipe holds.
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  OutputFile output;
  std::string error;
  ASSERT_TRUE(output.open_through(ends[1], "standard output", error)) << error;
  output.write(bytes);
  EXPECT_TRUE(output.commit(error)) << error;
  EXPECT_EQ(output.saved_as(), "standard output");
  EXPECT_NE(::fcntl(ends[1], F_GETFD), -1);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(got == bytes) << got.size() << " bytes came, of " << bytes.size();
  EXPECT_TRUE(names_in(dir_).empty());
}

// Two outputs opened on one new name: the first to finish takes it, the later ones take
// the next free numbered names, or fail, as each asked.
TEST_F(OutputFileTest, ANameTakenMeanwhileIsNumberedOrRefused) {
  const fs::path path = dir_ / "walk.gif";
  std::ofstream(dir_ / "walk-2.gif") << "someone else's";
  OutputFile first, second, third, strict;
  std::string error;
  ASSERT_TRUE(first.open(path, error, OutputFile::Taken::next_free)) << error;
  ASSERT_TRUE(second.open(path, error, OutputFile::Taken::next_free)) << error;
  ASSERT_TRUE(third.open(path, error, OutputFile::Taken::next_free)) << error;
  ASSERT_TRUE(strict.open(path, error)) << error;
  first.write("first");
  second.write("second");
  third.write("third");
  strict.write("strict");
  ASSERT_TRUE(first.commit(error)) << error;
  ASSERT_TRUE(second.commit(error)) << error;
  ASSERT_TRUE(third.commit(error)) << error;
  EXPECT_FALSE(strict.commit(error));
  EXPECT_EQ(error, path.string() + ": File exists");
  EXPECT_EQ(first.saved_as(), path.string());
  EXPECT_EQ(second.saved_as(), (dir_ / "walk-3.gif").string());
  EXPECT_EQ(third.saved_as(), (dir_ / "walk-4.gif").string());
  EXPECT_EQ(read_file(path), "first");
  EXPECT_EQ(read_file(dir_ / "walk-2.gif"), "someone else's");
  EXPECT_EQ(read_file(dir_ / "walk-3.gif"), "second");
  EXPECT_EQ(read_file(dir_ / "walk-4.gif"), "third");
  EXPECT_EQ(names_in(dir_).size(), 4u);

  // A file replaced by another program after it was opened is not replaced again: the
  // other program's file stays.
  OutputFile late;
  ASSERT_TRUE(late.open(path, error, OutputFile::Taken::next_free)) << error;
  ASSERT_TRUE(write_output_file(path, "replaced meanwhile", error)) << error;
  late.write("late");
  ASSERT_TRUE(late.commit(error)) << error;
  EXPECT_EQ(read_file(path), "replaced meanwhile");
  EXPECT_EQ(late.saved_as(), (dir_ / "walk-5.gif").string());
}

TEST_F(OutputFileTest, AnAbandonedOutputLeavesTheOldFile) {
  write_file(dir_ / "out", "old");
  {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(dir_ / "out", error)) << error;
    file.write("half of the new");
  }
  EXPECT_EQ(read_file(dir_ / "out"), "old");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"out"});
}

TEST_F(OutputFileTest, ReportsTargetsThatCannotBeOpenedInOneLine) {
  const std::vector<fs::path> paths{dir_ / "no-such-dir" / "out", dir_, dir_ / "dangling"};
  fs::create_symlink("nowhere", dir_ / "dangling");
  for (const fs::path& path : paths) {
    std::string error;
    EXPECT_FALSE(write_output_file(path, "x", error)) << path;
    EXPECT_NE(error.find(": "), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"dangling"});
}

}  // namespace
}  // namespace platform
