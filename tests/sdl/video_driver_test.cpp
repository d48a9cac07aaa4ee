/*
 * Pins down two pure decisions: which of the library's drivers are worth trying, kept in its order
 * of preference, and whether the three Wayland settings, passed in as plain strings, allow a
 * connection at all.
 */
#include "video_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::video_driver::candidates;
using platform::video_driver::shows_nothing;
using platform::video_driver::wayland_possible;
using Names = std::vector<std::string>;

// The drivers of Debian's SDL 2.26, in its order of preference.
const Names debian = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};

TEST(VideoDriver, InvisibleDriversAreNeverTriedUnasked) {
  EXPECT_EQ(candidates(debian, true), (Names{"x11", "wayland", "KMSDRM"}));
  EXPECT_TRUE(shows_nothing("offscreen"));
  // Case is ignored: the list spells this name in lower case.
  EXPECT_TRUE(shows_nothing("DUMMY"));
  EXPECT_TRUE(shows_nothing("evdev"));
  EXPECT_FALSE(shows_nothing("x11"));
  EXPECT_FALSE(shows_nothing("KMSDRM"));
  // The whole name must match; a mere prefix does not count.
  EXPECT_FALSE(shows_nothing("dumm"));
}

TEST(VideoDriver, WaylandIsSkippedWhenNoConnectionIsPossible) {
  // The false flag removes wayland alone, so six names shrink to two.
  EXPECT_EQ(candidates(debian, false), (Names{"x11", "KMSDRM"}));

  struct Case {
    const char* socket;
    const char* display;
    const char* runtime_dir;
    bool want;
  };
  // A non-empty socket or an absolute display path is enough alone; otherwise an absolute runtime
  // directory is needed.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, "wayland-0", nullptr, false},  // a name needs the runtime directory
      {nullptr, "wayland-0", "", false},
      {nullptr, "wayland-0", "relative/dir", false},
      {nullptr, nullptr, "/run/user/1000", true},  // the default name may be there
      {nullptr, "/run/user/1000/wayland-1", nullptr, true},
      {"5", nullptr, nullptr, true},  // a socket handed over by the parent
      {"", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // Null pointers print as a dash, since streaming a null char pointer is undefined.
    EXPECT_EQ(wayland_possible(c.socket, c.display, c.runtime_dir), c.want)
        << (c.socket ? c.socket : "-") << " " << (c.display ? c.display : "-") << " "
        << (c.runtime_dir ? c.runtime_dir : "-");
  }
}

}  // namespace
