#include "session/key_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The link form of a text is its length, its CRC-32 and the text in base64url without
// padding (RFC 4648's own examples; the CRC-32 of zlib and PNG), and reads back to the
// same keys at every length modulo 3.
TEST(KeyLink, IsLengthCheckAndBase64urlAndReadsBack) {
  EXPECT_EQ(link_of_keys(""), "0.00000000.");
  EXPECT_EQ(link_of_keys("f"), "1.76d32be0.Zg");
  EXPECT_EQ(link_of_keys("foobar"), "6.9ef61f95.Zm9vYmFy");
  // Bytes whose standard base64 would be '+' and '/'.
  EXPECT_EQ(link_of_keys("\xfb\xff").substr(11), "-_8");
  const std::vector<ScriptKey> walk{
      {'w', false, {}}, {'@', false, {3, 0}}, {27, false, {3, 2}}, {0, true, {40, 0}}};
  std::string text = format_keys_file(walk);
  for (int extra = 0; extra < 3; ++extra, text += "# \n") {
    SCOPED_TRACE(extra);
    const std::string link = link_of_keys(text);
    EXPECT_EQ(link.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_."),
              std::string::npos)
        << link;
    std::vector<ScriptKey> keys;
    std::string problem;
    ASSERT_TRUE(keys_of_link(link, keys, problem)) << problem;
    EXPECT_EQ(format_keys_file(keys), format_keys_file(walk));
    ASSERT_TRUE(keys_of_link(link + std::string((4 - link.size() % 4) % 4, '='), keys, problem))
        << "padded: " << problem;
    // A check written in capitals is the same check.
    std::string upper = link;
    for (std::size_t i = link.find('.') + 1; upper[i] != '.'; ++i)
      upper[i] = std::toupper(upper[i]);
    ASSERT_TRUE(keys_of_link(upper, keys, problem)) << "capitals: " << problem;
    // A link of the first form, the text alone (as links were shared before they had a
    // length and a check), plays as it did.
    ASSERT_TRUE(keys_of_link(link.substr(link.rfind('.') + 1), keys, problem))
        << "first form: " << problem;
    EXPECT_EQ(format_keys_file(keys), format_keys_file(walk));
  }
}

// A link is untrusted: each way it can be wrong is one line, and no keys.
TEST(KeyLink, BadLinksAreOneLine) {
  const std::string huge(1333336, 'A');  // decodes to 1,000,002 bytes
  struct Row {
    std::string link;
    std::string problem;
  };
  const std::vector<Row> rows{
      {"", "1: not a stickwalk keys file: its first line is not '# stickwalk keys 1' but ''"},
      {link_of_keys("# stickwalk keys 2\nw\n"),
       "1: keys file version '2' is not supported (this program reads version 1)"},
      {link_of_keys("# stickwalk keys 1\nw j@3 s@2\n"), "2: key times must not decrease: 's@2'"},
      {link_of_keys("# stickwalk keys 1\nw\x1b\n"), "2: byte outside printable text in 'w\\x1b'"},
      {"IyBzdGlja3dhbGsga2V5cyAx+w",
       "character 25 of the link, '+', is not one a link of keys holds"},
      {"IyBzd%20dhbGs", "character 6 of the link, '%', is not one a link of keys holds"},
      {"IyBzd\xc3\xa9", "character 6 of the link, '\\xc3', is not one a link of keys holds"},
      {"IyBzdGlja", "the link is cut short"},
      {huge, "more than 1000000 bytes of keys"},
      {"3.9ef61f95.Zm9vYmFy", "the link has been changed: its keys are not those it was made with"},
      {"7.9ef61f95.Zm9vYmFy", "the link is cut short: it holds 6 of the 7 bytes of its keys"},
      {"6.9ef61f95.Zm9vYm%y", "character 18 of the link, '%', is not one a link of keys holds"},
      {"6.9ef6g1f95.Zm9vYmFy", "character 7 of the link, 'g', is not one a link of keys holds"},
      {"6.9ef61f950.Zm9vYmFy", "character 11 of the link, '0', is not one a link of keys holds"},
      {"6x.9ef61f95.Zm9vYmFy", "character 2 of the link, 'x', is not one a link of keys holds"},
      {".9ef61f95.Zm9vYmFy", "character 1 of the link, '.', is not one a link of keys holds"},
      {"1000001.00000000.", "more than 1000000 bytes of keys"},
      {"99999999999999999999999.00000000.", "more than 1000000 bytes of keys"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link.substr(0, 40));
    std::vector<ScriptKey> keys{{'x', false, {}}};
    std::string problem;
    EXPECT_FALSE(keys_of_link(row.link, keys, problem));
    EXPECT_EQ(problem, row.problem);
    EXPECT_TRUE(keys.empty());
  }
}

// A link cut short anywhere, or with a character changed, is refused in one line that
// says so, and plays nothing: also where what is left is whole base64url that parses as
// a keys file (a cut just after the header's characters, say, or after a key).
TEST(KeyLink, ACutOrChangedLinkIsToldFromAWholeOne) {
  const std::string text = "# stickwalk keys 1\nw t@3 j@5+1 n@8 s@12 q\n";
  const std::string link = link_of_keys(text);
  const std::size_t data = link.rfind('.') + 1;
  std::vector<ScriptKey> keys;
  std::string problem;
  ASSERT_TRUE(keys_of_link(link, keys, problem)) << problem;
  // What is left of a cut at each point that matters: in the length, at and in the
  // check, at the text's start, where the header's characters end (24 of them), where
  // a cut text still parses (40 characters, and after "w t@3"), and one to three
  // characters from the end (every length modulo 4).
  ASSERT_TRUE(parse_keys_file("# stickwalk keys 1\nw t@3", keys, problem)) << problem;
  const std::vector<std::size_t> cuts{1,
                                      2,
                                      3,
                                      7,
                                      data - 1,
                                      data,
                                      data + 3,
                                      data + 24,
                                      data + 34,
                                      data + 40,
                                      link.size() - 3,
                                      link.size() - 2,
                                      link.size() - 1,
                                      24,
                                      40};
  for (const std::size_t cut : cuts) {
    const std::string cut_link = link.substr(0, cut);
    SCOPED_TRACE(cut_link);
    keys = {{'x', false, {}}};
    EXPECT_FALSE(keys_of_link(cut_link, keys, problem));
    EXPECT_TRUE(problem.starts_with("the link is cut short")) << problem;
    EXPECT_TRUE(keys.empty());
  }
  // A character changed: in the text where the keys it gives still parse (a moment, a
  // key), in the check, in the length.
  struct Change {
    std::size_t at;
    char to;
    const char* says;
  };
  const std::string changed = "the link has been changed: its keys are not those it was made with";
  const std::vector<Change> changes{
      {data + 30, 'y', changed.c_str()},
      {data + link.size() - data - 5, 'A', changed.c_str()},
      {link.find('.') + 1, link[link.find('.') + 1] == '0' ? '1' : '0', changed.c_str()},
      {0, '9', "the link is cut short: it holds 42 of the 92 bytes of its keys"},
      {1, '1', changed.c_str()},
  };
  for (const Change& change : changes) {
    std::string bad = link;
    bad[change.at] = change.to;
    SCOPED_TRACE(bad);
    ASSERT_NE(bad, link);
    keys = {{'x', false, {}}};
    EXPECT_FALSE(keys_of_link(bad, keys, problem));
    EXPECT_EQ(problem, change.says);
    EXPECT_TRUE(keys.empty());
  }
}

// The limits are the keys file's: the most keys a file may hold play from a link, one
// more does not.
TEST(KeyLink, HoldsAsManyKeysAsAFile) {
  std::string text = std::string(keys_header) + "\n";
  for (std::size_t i = 0; i < max_script_keys; ++i) text += "t\n";
  std::vector<ScriptKey> keys;
  std::string problem;
  ASSERT_TRUE(keys_of_link(link_of_keys(text), keys, problem)) << problem;
  EXPECT_EQ(keys.size(), max_script_keys);
  text += "q\n";
  EXPECT_FALSE(keys_of_link(link_of_keys(text), keys, problem));
  EXPECT_EQ(problem, "100002: more than 100000 keys, at 'q'");
}

}  // namespace
}  // namespace platform
