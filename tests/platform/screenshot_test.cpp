// Where screenshots go and what they are called.
#include "platform/screenshot.h"

#include <gtest/gtest.h>

namespace {

// A null or empty first folder falls back to the second, and when neither is usable the result is
// an empty string rather than a failure.
TEST(Screenshot, PicturesFolderIsXdgThenHome) {
  EXPECT_EQ(platform::pictures_dir("/p", "/h"), "/p");
  EXPECT_EQ(platform::pictures_dir("", "/h"), "/h");
  EXPECT_EQ(platform::pictures_dir(nullptr, "/h"), "/h");
  EXPECT_EQ(platform::pictures_dir(nullptr, ""), "");
  EXPECT_EQ(platform::pictures_dir(nullptr, nullptr), "");
}

TEST(Screenshot, NamedByTheLocalTimeWithASuffixWhenTaken) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 0 must come out as 01.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // Number 1 adds no suffix; 2 and 13 are put before the extension, unpadded.
  EXPECT_EQ(platform::screenshot_name(t, 1), "stickwalk-20260102-030405.png");
  EXPECT_EQ(platform::screenshot_name(t, 2), "stickwalk-20260102-030405-2.png");
  EXPECT_EQ(platform::screenshot_name(t, 13), "stickwalk-20260102-030405-13.png");
}

}  // namespace
