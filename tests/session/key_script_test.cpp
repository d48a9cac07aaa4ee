#include "session/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string with_header(const std::string& body) {
  return std::string(keys_header) + "\n" + body;
}

// The keys as "code@kbhit+wait" words, for comparing whole scripts at a glance.
std::string describe(const std::vector<ScriptKey>& keys) {
  std::string out;
  for (const ScriptKey& key : keys) {
    if (!out.empty()) out += ' ';
    out += key.quit ? std::string("quit") : std::to_string(key.code);
    out += '@' + std::to_string(key.at.kbhit) + '+' + std::to_string(key.at.wait);
  }
  return out;
}

TEST(KeysFile, CommentsLineBreaksAndMomentsAsWritten) {
  const std::string text = with_header(
      "w  s@51\t# stop on the 51st look at the keyboard\r\n"
      "\n"
      "j@60+3 # # a comment may hold anything: @@ \x01\n"
      "#35 #0@61 #255 t@61+2 #quit@62");
  std::vector<ScriptKey> keys;
  std::string problem;
  ASSERT_TRUE(parse_keys_file(text, keys, problem)) << problem;
  EXPECT_EQ(describe(keys), "119@0+0 115@51+0 106@60+3 35@60+3 0@61+0 255@61+0 116@61+2 quit@62+0");
  // A byte-order mark before the header, as some editors write one, is no part of it.
  std::vector<ScriptKey> marked;
  ASSERT_TRUE(parse_keys_file(std::string(byte_order_mark) + text, marked, problem)) << problem;
  EXPECT_EQ(describe(marked), describe(keys));
}

// What the writer gives, the parser reads back as it was; a moment is written only
// where it differs from the one before, and lines stay short.
TEST(KeysFile, WrittenScriptsReadBackTheSame) {
  std::vector<ScriptKey> keys{
      {'w', false, {}},     {'#', false, {3, 0}}, {'@', false, {3, 0}},
      {' ', false, {3, 2}}, {0, false, {4, 0}},   {72, false, {4, 0}},
      {200, false, {4, 1}}, {'j', false, {4, 1}}, {'q', true, {9, 0}},
  };
  for (unsigned long i = 0; i < 40; ++i) keys.push_back({'t', false, {10 + i, i % 3}});
  const std::string text = format_keys_file(keys);
  EXPECT_EQ(text.substr(0, text.find('\n')), keys_header);
  EXPECT_NE(text.find("w #35@3 #64 #32@3+2 #0@4 #72 #200@4+1 j #quit@9 "), std::string::npos)
      << text;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 72u) << text;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line end";
  std::vector<ScriptKey> back;
  std::string problem;
  ASSERT_TRUE(parse_keys_file(text, back, problem)) << problem;
  EXPECT_EQ(describe(back), describe(keys));
  // No keys: the header alone.
  EXPECT_EQ(format_keys_file({}), with_header(""));
}

// Anything that is not a keys file of this version fails with one line that gives the
// line and the token, and leaves no keys behind.
TEST(KeysFile, MalformedTextIsRefusedWithItsLineAndToken) {
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "w\n";
  std::string near_limit;
  for (std::size_t i = 0; i < max_script_keys; ++i) near_limit += "w ";
  struct Row {
    std::string text;
    const char* says;
  };
  const std::vector<Row> rows{
      {"", "1: not a stickwalk keys file"},
      {"w s@5 q", "1: not a stickwalk keys file: its first line is not"},
      {"# stickwalk keys", "1: not a stickwalk keys file"},
      // Cut short: in the header, in a moment.
      {"# stickwalk ke", "1: not a stickwalk keys file"},
      {with_header("w t@5+"), "2: malformed key: 't@5+'"},
      {"# stickwalk keys 2\nw", "1: keys file version '2' is not supported"},
      {"# stickwalk keys 1.0\nw", "1: keys file version '1.0'"},
      {"\x89PNG\r\n\x1a\n", "1: not a stickwalk keys file: its first line is not"},
      {with_header("w\ns@"), "3: malformed key: 's@'"},
      {with_header("w s@5\nq@4"), "3: key times must not decrease: 'q@4'"},
      {with_header("a@5+2 b@5+1"), "key times must not decrease: 'b@5+1'"},
      {with_header("w\n\n  x@0"), "4: malformed key: 'x@0'"},
      {with_header("x@5+0"), "malformed key: 'x@5+0'"},
      {with_header("x@+1"), "malformed key: 'x@+1'"},
      {with_header("ab"), "malformed key: 'ab'"},
      {with_header("#comment"), "malformed key: '#comment'"},
      {with_header("#256"), "malformed key: '#256'"},
      {with_header("w \x01\x02"), "byte outside printable text in '\\x01\\x02'"},
      {with_header("w \xc3\xa9"), "byte outside printable text"},
      {with_header(std::string("w\0q", 3)), "byte outside printable text in 'w\\x00q'"},
      {with_header(many), "100002: more than 100000 keys, at 'w'"},
      {with_header(near_limit + "x"), "more than 100000 keys, at 'x'"},
      {with_header(std::string(max_script_bytes, ' ')), "1: more than 1000000 bytes"},
      // A moment past the bound, however it is written, before anything runs to it.
      {with_header("w s@4294967296 q"), "2: key moment later than 10000000: 's@4294967296'"},
      {with_header("w s@10000001"), "2: key moment later than 10000000: 's@10000001'"},
      {with_header("w s@99999999999999999999999"), "key moment later than 10000000"},
      {with_header("w j@5+10000001"), "key moment later than 10000000: 'j@5+10000001'"},
      {with_header("w s@4294967296+x"), "malformed key: 's@4294967296+x'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    std::vector<ScriptKey> keys{{'x', false, {}}};
    std::string problem;
    EXPECT_FALSE(parse_keys_file(row.text, keys, problem));
    EXPECT_TRUE(keys.empty());
    EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    EXPECT_LE(problem.size(), 200u) << problem;
  }
  // The limits themselves are allowed.
  std::vector<ScriptKey> keys;
  std::string problem;
  EXPECT_TRUE(parse_keys_file(with_header(near_limit), keys, problem)) << problem;
  EXPECT_EQ(keys.size(), max_script_keys);
  EXPECT_TRUE(parse_keys_file(with_header("w s@10000000+10000000 q"), keys, problem)) << problem;
  EXPECT_EQ(describe(keys), "119@0+0 115@10000000+10000000 113@10000000+10000000");
}

TEST(KeysFile, ReadingNamesTheFile) {
  const fs::path dir = fs::temp_directory_path() / ("keys-file-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "bad.keys") << with_header("w\nw@3 s@2\n");
  std::ofstream(dir / "good.keys") << with_header("w s@3 q\n");
  std::vector<ScriptKey> keys;
  std::string problem;
  EXPECT_TRUE(read_keys_file((dir / "good.keys").string(), keys, problem)) << problem;
  EXPECT_EQ(describe(keys), "119@0+0 115@3+0 113@3+0");
  EXPECT_FALSE(read_keys_file((dir / "bad.keys").string(), keys, problem));
  EXPECT_EQ(problem, (dir / "bad.keys").string() + ":3: key times must not decrease: 's@2'");
  EXPECT_FALSE(read_keys_file((dir / "none.keys").string(), keys, problem));
  EXPECT_EQ(problem, (dir / "none.keys").string() + ": No such file or directory");
  EXPECT_FALSE(read_keys_file(dir.string(), keys, problem));
  EXPECT_EQ(problem.find(dir.string() + ": "), 0u) << problem;
  // A file that never ends is refused after the most a keys file may hold.
  EXPECT_FALSE(read_keys_file("/dev/zero", keys, problem));
  EXPECT_EQ(problem, "/dev/zero:1: more than 1000000 bytes");
  fs::remove_all(dir);
}

std::vector<int> drain(KeyBuffer& buffer) {
  std::vector<int> out;
  while (buffer.ready() && !buffer.quitting()) out.push_back(buffer.take());
  if (buffer.quitting()) out.push_back(-1);
  return out;
}

// Keys come as their moments are reached, in order; a key wait brings the next key at
// once, with those of its moment; a quit drops what waited.
TEST(KeyPresser, PressesEachKeyWhenItsMomentIsReached) {
  const std::vector<ScriptKey> keys{
      {'a', false, {}},     {'b', false, {2, 0}}, {'c', false, {2, 1}},
      {'d', false, {2, 1}}, {'e', false, {5, 3}}, {'f', false, {5, 3}},
      {'g', false, {6, 0}}, {'x', false, {8, 0}}, {0, true, {8, 0}},
  };
  KeyPresser presser(keys);
  KeyBuffer buffer;
  presser.reach({}, buffer);
  EXPECT_EQ(drain(buffer), (std::vector<int>{'a'}));
  presser.reach({1, 0}, buffer);
  presser.reach({1, 4}, buffer);
  EXPECT_EQ(drain(buffer), (std::vector<int>{}));
  presser.reach({2, 0}, buffer);
  EXPECT_EQ(drain(buffer), (std::vector<int>{'b'}));
  presser.reach({2, 2}, buffer);  // a moment passed over still brings its keys
  EXPECT_EQ(drain(buffer), (std::vector<int>{'c', 'd'}));
  // A key wait before the next key's moment: it and its moment's keys come now.
  EXPECT_TRUE(presser.next({3, 1}, buffer));
  EXPECT_EQ(drain(buffer), (std::vector<int>{'e', 'f'}));
  // ... and with them those already due.
  EXPECT_TRUE(presser.next({7, 0}, buffer));
  EXPECT_EQ(drain(buffer), (std::vector<int>{'g'}));
  presser.reach({8, 0}, buffer);
  EXPECT_EQ(drain(buffer), (std::vector<int>{-1}));
  EXPECT_TRUE(presser.done());
  EXPECT_FALSE(presser.next({9, 1}, buffer));
}

// The moments a run goes through: waits count from the last kbhit call, and one getch
// is one wait however often the device returns without a key.
TEST(MomentCounter, CountsWaitsBetweenKbhitCalls) {
  MomentCounter moments;
  EXPECT_EQ(moments.hold(), (Moment{0, 1}));
  EXPECT_EQ(moments.key_wait(0), (Moment{0, 2}));
  EXPECT_EQ(moments.key_wait(0), (Moment{0, 2}));  // the same getch
  EXPECT_EQ(moments.key_wait(1), (Moment{0, 3}));  // a key was taken: the next getch
  EXPECT_EQ(moments.kbhit(), (Moment{1, 0}));
  EXPECT_EQ(moments.key_wait(1), (Moment{1, 1}));
  EXPECT_EQ(moments.hold(), (Moment{1, 2}));
  EXPECT_EQ(moments.key_wait(2), (Moment{1, 3}));
  EXPECT_EQ(moments.kbhit(), (Moment{2, 0}));
  EXPECT_EQ(moments.now(), (Moment{2, 0}));
  EXPECT_LT((Moment{1, 9}), (Moment{2, 0}));
}

}  // namespace
}  // namespace platform
