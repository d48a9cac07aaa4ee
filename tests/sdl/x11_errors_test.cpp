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

XErrorEvent error_of(int code, int request, unsigned long resource = 0) {
  XErrorEvent e{};
  e.type = 0;
  e.error_code = static_cast<unsigned char>(code);
  e.request_code = static_cast<unsigned char>(request);
  e.resourceid = resource;
  return e;
}

TEST(X11Errors, OnlyTheStaleWakeUpAndTheLostWindowAreDropped) {
  constexpr unsigned long ours = 0x200002, other = 0x400007;
  struct Case {
    int code, request;
    unsigned long resource, watched;
    Verdict verdict;
  };
  for (const Case& c : {
           Case{BadWindow, X_SendEvent, ours, ours, Verdict::ignore},
           Case{BadWindow, X_SendEvent, other, 0, Verdict::ignore},
           // The window destroyed by another client: any request on it.
           Case{BadWindow, X_MapWindow, ours, ours, Verdict::window_gone},
           Case{BadWindow, X_ConfigureWindow, ours, ours, Verdict::window_gone},
           Case{BadWindow, 131, ours, ours, Verdict::window_gone},  // an extension's
           Case{BadDrawable, X_PutImage, ours, ours, Verdict::window_gone},
           Case{BadDrawable, X_GetGeometry, ours, ours, Verdict::window_gone},
           // Not about the watched window, or nothing watched.
           Case{BadWindow, X_MapWindow, other, ours, Verdict::pass_on},
           Case{BadWindow, X_MapWindow, ours, 0, Verdict::pass_on},
           Case{BadDrawable, X_PutImage, other, ours, Verdict::pass_on},
           Case{BadValue, X_SendEvent, ours, ours, Verdict::pass_on},
           Case{BadAlloc, X_PutImage, ours, ours, Verdict::pass_on},
           Case{BadMatch, X_SendEvent, ours, ours, Verdict::pass_on},
       }) {
    EXPECT_EQ(judge(c.code, c.request, c.resource, c.watched), c.verdict)
        << c.code << " " << c.request << " " << c.resource << " " << c.watched;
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
  // Once a window is watched, its errors stop there too and say it is gone.
  platform::x11_errors::watch(0x200002);
  EXPECT_FALSE(platform::x11_errors::window_gone());
  XErrorEvent lost = error_of(BadWindow, X_MapWindow, 0x200002);
  installed(nullptr, &lost);
  EXPECT_EQ(passed_on, 1);
  EXPECT_TRUE(platform::x11_errors::window_gone());
  platform::x11_errors::watch(0);
  EXPECT_FALSE(platform::x11_errors::window_gone());
  XSetErrorHandler(original);
}

}  // namespace
