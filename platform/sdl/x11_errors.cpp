#include "x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace platform::x11_errors {

namespace {

// Xlib calls the handler with no context, so the one it replaced has to be kept here.
XErrorHandler previous = nullptr;

int tolerant(Display* display, XErrorEvent* error) {
  if (judge(error->error_code, error->request_code) == Verdict::ignore) return 0;
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

Verdict judge(int error_code, int request_code) {
  return error_code == BadWindow && request_code == X_SendEvent ? Verdict::ignore
                                                                : Verdict::pass_on;
}

void install() {
  const XErrorHandler before = XSetErrorHandler(&tolerant);
  // Installed twice (a second window), the handler must not end up calling itself.
  if (before != &tolerant) previous = before;
}

}  // namespace platform::x11_errors
