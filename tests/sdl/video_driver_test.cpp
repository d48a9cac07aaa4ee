/*
 * Checks how an SDL video driver is chosen and how a failure to open one is worded. Driver names,
 * display settings and library messages all go in as plain arguments, so no case here needs a
 * display or a started SDL. One fixed driver list feeds the selection and name tests, while the
 * Wayland and failure rules are walked through tables of cases. The tests share only that constant
 * list, so they can run in any order.
 */
#include "video_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::video_driver::candidates;
using platform::video_driver::failure;
using platform::video_driver::names_one_of;
using platform::video_driver::shows_nothing;
using platform::video_driver::wayland_possible;
using Names = std::vector<std::string>;

// The drivers of Debian's SDL 2.26, in its order of preference.
const Names debian = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};

TEST(VideoDriver, InvisibleDriversAreNeverTriedUnasked) {
  // The result keeps the order of the list passed in, which is the order of preference; only the
  // drivers that show nothing drop out.
  EXPECT_EQ(candidates(debian, true), (Names{"x11", "wayland", "KMSDRM"}));
  EXPECT_TRUE(shows_nothing("offscreen"));
  // Names match whatever their case, but only in full: "dumm" below is not taken for "dummy".
  EXPECT_TRUE(shows_nothing("DUMMY"));
  EXPECT_TRUE(shows_nothing("evdev"));
  EXPECT_FALSE(shows_nothing("x11"));
  EXPECT_FALSE(shows_nothing("KMSDRM"));
  EXPECT_FALSE(shows_nothing("dumm"));
}

TEST(VideoDriver, WaylandIsSkippedWhenNoConnectionIsPossible) {
  EXPECT_EQ(candidates(debian, false), (Names{"x11", "KMSDRM"}));

  struct Case {
    const char* socket;
    const char* display;
    const char* runtime_dir;
    bool want;
  };
  // Null and empty both count as not given, for the socket as for the runtime directory. An
  // absolute display path needs no directory.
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
    // Streaming a null char pointer is undefined, so "-" stands in for it; an empty string still
    // prints as empty.
    EXPECT_EQ(wayland_possible(c.socket, c.display, c.runtime_dir), c.want)
        << (c.socket ? c.socket : "-") << " " << (c.display ? c.display : "-") << " "
        << (c.runtime_dir ? c.runtime_dir : "-");
  }
}

TEST(VideoDriver, ANameSdlDoesNotKnowIsToldApart) {
  EXPECT_TRUE(names_one_of("x11", debian));
  EXPECT_TRUE(names_one_of("kmsdrm", debian));
  // One known name in a comma-separated list is enough. Spaces are not trimmed, and a lone comma
  // holds no name.
  EXPECT_TRUE(names_one_of("bogus,wayland", debian));
  EXPECT_FALSE(names_one_of("bogus", debian));
  EXPECT_FALSE(names_one_of("x1", debian));
  EXPECT_FALSE(names_one_of("x11 ", debian));
  EXPECT_FALSE(names_one_of(",", debian));
}

TEST(VideoDriver, AFailureNamesTheDisplayItWasPointedAt) {
  struct Case {
    const char* driver;
    const char* sdl;
    const char* display;
    const char* wayland;
    const char* want;
    const char* said = "";  // what the libraries wrote to standard error meanwhile
  };
  // An escape byte must come out as the visible text \x1b, in display names and library output
  // alike. Library lines are trimmed, blank ones dropped and the rest joined with "; ", so "  one
  // \r\n\n two " gives "one; two"; blank lines alone add no suffix.
  const Case cases[] = {
      {"x11", "x11 not available", ":99", nullptr, "cannot open display ':99'"},
      {"x11", "x11 not available", nullptr, nullptr, "x11: DISPLAY is not set"},
      {"x11", "x11 not available", "", nullptr, "x11: DISPLAY is not set"},
      {"x11", "x11 not available", ":1\x1b[2J", nullptr, "cannot open display ':1\\x1b[2J'"},
      {"wayland", "wayland not available", ":99", nullptr,
       "cannot connect to the Wayland display 'wayland-0'"},
      {"wayland", "wayland not available", nullptr, "/run/w-1",
       "cannot connect to the Wayland display '/run/w-1'"},
      // SDL's own words where they say more, or for another driver.
      {"x11", "Couldn't find matching GLX visual", ":0", nullptr,
       "Couldn't find matching GLX visual"},
      {"KMSDRM", "KMSDRM not available", ":0", nullptr, "KMSDRM not available"},
      // Why a server refused the connection, as Xlib wrote it, is the cause.
      {"x11", "x11 not available", ":5", nullptr,
       "cannot open display ':5': Authorization required, but no authorization protocol "
       "specified",
       "Authorization required, but no authorization protocol specified\n\n"},
      {"x11", "x11 not available", ":5", nullptr, "cannot open display ':5': one; two \\x1b[2J",
       "  one \r\n\n two \x1b[2J\n"},
      {"wayland", "wayland not available", nullptr, "w-1",
       "cannot connect to the Wayland display 'w-1': error: no such socket",
       "error: no such socket\n"},
      {"x11", "x11 not available", ":5", nullptr, "cannot open display ':5'", "\n \n"},
  };
  for (const Case& c : cases) {
    // Several rows share driver and SDL message, so the expected text is what tells a failing row
    // apart.
    EXPECT_EQ(failure(c.driver, c.sdl, c.display, c.wayland, c.said), c.want)
        << c.driver << " " << c.sdl;
  }
}

}  // namespace
