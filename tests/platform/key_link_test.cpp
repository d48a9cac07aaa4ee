#include "platform/key_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The link form of a text is base64url without padding (RFC 4648's own examples), and
// reads back to the same keys at every length modulo 3.
TEST(KeyLink, IsBase64urlAndReadsBack) {
  EXPECT_EQ(link_of_keys("f"), "Zg");
  EXPECT_EQ(link_of_keys("fo"), "Zm8");
  EXPECT_EQ(link_of_keys("foobar"), "Zm9vYmFy");
  // Bytes whose standard base64 would be '+' and '/'.
  EXPECT_EQ(link_of_keys("\xfb\xff"), "-_8");
  const std::vector<ScriptKey> walk{
      {'w', false, {}}, {'@', false, {3, 0}}, {27, false, {3, 2}}, {0, true, {40, 0}}};
  std::string text = format_keys_file(walk);
  for (int extra = 0; extra < 3; ++extra, text += "# \n") {
    SCOPED_TRACE(extra);
    const std::string link = link_of_keys(text);
    EXPECT_EQ(link.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_"),
              std::string::npos)
        << link;
    std::vector<ScriptKey> keys;
    std::string problem;
    ASSERT_TRUE(keys_of_link(link, keys, problem)) << problem;
    EXPECT_EQ(format_keys_file(keys), format_keys_file(walk));
    ASSERT_TRUE(keys_of_link(link + std::string((4 - link.size() % 4) % 4, '='), keys, problem))
        << "padded: " << problem;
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
