#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keymap.h"

namespace {

using platform::keymap::next_char;
using platform::keymap::no_glyph;
using platform::keymap::text_code;

// The codes that typing `utf8` puts into the buffer, the way the window device does it.
std::vector<int> codes(std::string_view utf8) {
  std::vector<int> out;
  while (!utf8.empty()) {
    const std::uint8_t code = text_code(next_char(utf8));
    if (code != 0) out.push_back(code);
  }
  return out;
}

TEST(TextCode, AsciiIsItselfAndControlCharactersGiveNothing) {
  EXPECT_EQ(codes("wW tT~ 1!"), (std::vector<int>{'w', 'W', ' ', 't', 'T', '~', ' ', '1', '!'}));
  // Control characters come from the key presses (Enter, Tab, Ctrl+letter), not text.
  EXPECT_EQ(codes("\r\t\x1b\x01\x7f"), std::vector<int>{});
}

TEST(TextCode, NonAsciiGivesOneCodeFrom128Up) {
  EXPECT_EQ(codes("\u00E9"), std::vector<int>{130});               // é, two bytes
  EXPECT_EQ(codes("\u00C7\u00FC"), (std::vector<int>{128, 129}));  // Çü
  EXPECT_EQ(codes("\u00DF\u03B2"), (std::vector<int>{225, 225}));  // ß, and β drawn alike
  EXPECT_EQ(codes("\u00A0"), std::vector<int>{255});               // no-break space
  EXPECT_EQ(codes("\u2591\u25A0"), (std::vector<int>{176, 254}));  // three bytes each
  // Without a code of their own: the euro sign, a CJK character, an emoji (four bytes),
  // and one of code page 437's glyphs below 128, whose code is a control code.
  EXPECT_EQ(codes("\u20AC\u4E2D\U0001F600\u263A"),
            (std::vector<int>{no_glyph, no_glyph, no_glyph, no_glyph}));
  EXPECT_GE(no_glyph, 128);
}

// The whole upper half against the C library's own code page 437 converter.
TEST(TextCode, MatchesTheSystemCodePage437Table) {
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int code = 128; code < 256; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[4] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<std::size_t>(-1)) << code;
    const char32_t ch = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
    EXPECT_EQ(text_code(ch), code) << "U+" << std::hex << static_cast<unsigned>(ch);
  }
  iconv_close(cd);
}

TEST(TextCode, BrokenUtf8GivesOneReplacementPerBrokenCharacter) {
  const int bad = no_glyph;
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"truncated two-byte", "a\xC3", {'a', bad}},
      {"truncated three-byte",
       "\xE2\x82"
       "b",
       {bad, 'b'}},
      {"truncated four-byte", "\xF0\x9F\x98", {bad}},
      {"stray continuation bytes",
       "\x80\xBF"
       "c",
       {bad, bad, 'c'}},
      {"overlong form of '/'", "\xC0\xAF", {bad, bad}},
      {"overlong three-byte", "\xE0\x80\xAF", {bad, bad, bad}},
      {"surrogate", "\xED\xA0\x80", {bad, bad, bad}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
      {"invalid lead bytes", "\xFE\xFF", {bad, bad}},
      {"lead byte cut by ASCII",
       "\xC3"
       "d",
       {bad, 'd'}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(c.text), c.want) << c.name;
}

TEST(TextCode, DecodesEveryLengthAtTheLimits) {
  struct Case {
    std::string text;
    char32_t want;
  };
  const Case cases[] = {
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const Case& c : cases) {
    std::string_view s = c.text;
    EXPECT_EQ(next_char(s), c.want) << std::hex << static_cast<unsigned>(c.want);
    EXPECT_TRUE(s.empty());
  }
}

}  // namespace
