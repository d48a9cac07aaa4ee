// Where screenshots go and what they are called.
#include "session/screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::PicturesDir;

// Each row hands pictures_dir the variable's value, the file's text and the home folder directly,
// so the real environment and disk play no part. The rows fix an order: an absolute variable wins,
// then the file's last usable assignment, then home itself, then an empty path. The flag in the
// result tells a folder that was named from the fallback: "$HOME" in the file gives {"/h", true},
// while no setting at all gives {"/h", false}.
TEST(Screenshot, PicturesFolderFollowsTheUserDirsRule) {
  struct Case {
    const char* what;
    const char* env;
    // std::nullopt stands for no file.
    std::optional<std::string_view> user_dirs;
    const char* home;
    PicturesDir want;
  };
  const Case cases[] = {
      {"the variable first", "/p", "XDG_PICTURES_DIR=\"/f\"\n", "/h", {"/p", true}},
      {"a relative variable is ignored", "Pictures", std::nullopt, "/h", {"/h", false}},
      {"an empty variable is ignored", "", "XDG_PICTURES_DIR=\"/f\"\n", "/h", {"/f", true}},
      {"the file as desktops write it",
       nullptr,
       "# This file is written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
       "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
       "/home/u",
       {"/home/u/Pictures", true}},
      {"an absolute path", nullptr, "XDG_PICTURES_DIR=\"/srv/shots\"", "/h", {"/srv/shots", true}},
      {"$HOME alone", nullptr, "XDG_PICTURES_DIR=\"$HOME\"", "/h", {"/h", true}},
      {"${HOME}, spaces, no quotes",
       nullptr,
       "  XDG_PICTURES_DIR = ${HOME}/Bilder  # mine",
       "/h",
       {"/h/Bilder", true}},
      {"quotes and backslashes",
       nullptr,
       R"(XDG_PICTURES_DIR="$HOME/My \"Shots\" \\ x")",
       "/h",
       {R"(/h/My "Shots" \ x)", true}},
      {"the last assignment counts",
       nullptr,
       "XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"/second\"\n",
       "/h",
       {"/second", true}},
      {"relative in the file is ignored",
       nullptr,
       "XDG_PICTURES_DIR=\"Pictures\"\n",
       "/h",
       {"/h", false}},
      {"a bad line leaves the good one",
       nullptr,
       "XDG_PICTURES_DIR=\"/good\"\nXDG_PICTURES_DIR=\"/unclosed\n",
       "/h",
       {"/good", true}},
      {"$HOMEX is not $HOME", nullptr, "XDG_PICTURES_DIR=\"$HOMEX/p\"", "/h", {"/h", false}},
      {"$HOME with no HOME", nullptr, "XDG_PICTURES_DIR=\"$HOME/p\"", nullptr, {"", false}},
      {"commented out", nullptr, "#XDG_PICTURES_DIR=\"/c\"", "/h", {"/h", false}},
      {"another name",
       nullptr,
       "XDG_PICTURES_DIRS=\"/c\"\nMY_XDG_PICTURES_DIR=\"/d\"",
       "/h",
       {"/h", false}},
      {"no file, no variable", nullptr, std::nullopt, "/h", {"/h", false}},
      {"nothing at all", nullptr, std::nullopt, nullptr, {"", false}},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one failing row does not hide those after it; `what` tells
    // which row it was.
    EXPECT_EQ(platform::pictures_dir(c.env, c.user_dirs, c.home), c.want)
        << c.what << ": got " << platform::pictures_dir(c.env, c.user_dirs, c.home).path;
  }
}

TEST(Screenshot, UserDirsFileIsInTheConfigFolder) {
  EXPECT_EQ(platform::user_dirs_file("/c", "/h"), "/c/user-dirs.dirs");
  // A relative folder counts as unset, just like the null below.
  EXPECT_EQ(platform::user_dirs_file("relative", "/h"), "/h/.config/user-dirs.dirs");
  EXPECT_EQ(platform::user_dirs_file(nullptr, "/h"), "/h/.config/user-dirs.dirs");
  EXPECT_EQ(platform::user_dirs_file(nullptr, nullptr), "");
}

// Gives each test an empty folder on the real disk, since modes and path errors can only be seen
// there.
class ScreenshotFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder; the
    // removal that follows clears what an earlier run with the same id may have left.
    root_ = fs::path(::testing::TempDir()) / ("screenshot-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The permission bits, or 0 when stat fails, so a missing folder fails a comparison with 0700
  // without a check of its own.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  fs::path root_;
};

TEST_F(ScreenshotFolders, MissingFoldersAreMadeForTheOwnerAlone) {
  const fs::path deep = root_ / "a" / "b" / "c";
  std::string error;
  ASSERT_TRUE(platform::make_folders(deep.string(), error)) << error;
  // The parents are checked as well as the last folder: each level made on the way must be closed
  // to others.
  for (const fs::path& p : {root_ / "a", root_ / "a" / "b", deep}) EXPECT_EQ(mode(p), 0700u) << p;
  // There already: left as it is.
  fs::permissions(deep, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The mode is now 0700 + 0040 + 0010 = 0750, which differs from what make_folders gives new
  // folders, so a reset would show. The trailing slash must not matter either.
  ASSERT_TRUE(platform::make_folders(deep.string() + "/", error)) << error;
  EXPECT_EQ(mode(deep), 0750u);
}

TEST_F(ScreenshotFolders, AFileInTheWayIsAnError) {
  std::ofstream(root_ / "file") << "x";
  // The file stands once as the last part of the path and once as a parent of it; both must give
  // the same reason.
  for (const fs::path& p : {root_ / "file", root_ / "file" / "sub"}) {
    std::string error;
    EXPECT_FALSE(platform::make_folders(p.string(), error)) << p;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  }
}

// A user's own setting, read from the file in $HOME/.config: the shot goes into the
// folder it names, which is made first.
TEST_F(ScreenshotFolders, ScreenshotGoesToTheFolderTheSettingsName) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / ".config");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // save_screenshot looks for it.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Shots/2026\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_PICTURES_DIR");
  auto frame = std::make_unique<platform::Framebuffer>();
  // Holds the saved path on success and is printed as the reason on failure.
  std::string result;
  ASSERT_TRUE(platform::save_screenshot(*frame, result)) << result;
  const fs::path saved(result);
  // Only the folder is compared, because the file's name depends on the time of the run.
  EXPECT_EQ(saved.parent_path(), home / "Shots" / "2026");
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_EQ(mode(home / "Shots"), 0700u);
}

TEST(Screenshot, NamedByTheLocalTimeWithASuffixWhenTaken) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so these fields mean 2 January 2026, and the
  // single digits show the zero padding.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // The second argument is the attempt: 1 adds nothing, later ones add their number unpadded.
  EXPECT_EQ(platform::screenshot_name(t, 1), "stickwalk-20260102-030405.png");
  EXPECT_EQ(platform::screenshot_name(t, 2), "stickwalk-20260102-030405-2.png");
  EXPECT_EQ(platform::screenshot_name(t, 13), "stickwalk-20260102-030405-13.png");
}

}  // namespace
