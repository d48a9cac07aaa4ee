// The X error handler that lets the program survive SDL's stale wake-up message.
#include "x11_errors.h"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would clash with.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

using platform::x11_errors::judge;
using platform::x11_errors::Verdict;

int passed_on = 0;
int record(Display*, XErrorEvent*) {
  ++passed_on;
  return 0;
}

XErrorEvent error_of(int code, int request) {
  XErrorEvent e{};
  e.type = 0;
  e.error_code = static_cast<unsigned char>(code);
  e.request_code = static_cast<unsigned char>(request);
  return e;
}

TEST(X11Errors, OnlyTheStaleWakeUpIsDropped) {
  struct Case {
    int code, request;
    Verdict verdict;
  };
  for (const Case& c : {
           Case{BadWindow, X_SendEvent, Verdict::ignore},
           Case{BadWindow, X_MapWindow, Verdict::pass_on},  // a window of ours gone
           Case{BadWindow, X_ConfigureWindow, Verdict::pass_on},
           Case{BadValue, X_SendEvent, Verdict::pass_on},  // a malformed message
           Case{BadAlloc, X_PutImage, Verdict::pass_on},
           Case{BadMatch, X_SendEvent, Verdict::pass_on},
       }) {
    EXPECT_EQ(judge(c.code, c.request), c.verdict) << c.code << " " << c.request;
  }
}

// Through the handler Xlib would call: the stale wake-up stops there, anything else
// reaches the handler that was in place before, even when installed twice.
TEST(X11Errors, InstalledHandlerPassesOtherErrorsOn) {
  const XErrorHandler original = XSetErrorHandler(&record);
  platform::x11_errors::install();
  platform::x11_errors::install();
  const XErrorHandler installed = XSetErrorHandler(nullptr);
  ASSERT_NE(installed, &record);
  passed_on = 0;
  XErrorEvent stale = error_of(BadWindow, X_SendEvent);
  XErrorEvent other = error_of(BadWindow, X_MapWindow);
  installed(nullptr, &stale);
  EXPECT_EQ(passed_on, 0);
  installed(nullptr, &other);
  EXPECT_EQ(passed_on, 1);
  XSetErrorHandler(original);
}

}  // namespace
