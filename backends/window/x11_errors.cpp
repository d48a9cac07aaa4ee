#include "x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace platform::x11_errors {

namespace {

// Xlib calls the handler with no context, so the one it replaced, and the window it
// watches for, have to be kept here. Errors are read on whichever thread talks to the
// server, so the window and its loss are atomics.
XErrorHandler previous = nullptr;
std::atomic<unsigned long> watched{0};
std::atomic<bool> gone{false};

int tolerant(Display* display, XErrorEvent* error) {
  switch (judge(error->error_code, error->request_code, error->resourceid, watched.load())) {
    case Verdict::ignore:
      return 0;
    case Verdict::window_gone:
      gone.store(true);
      return 0;
    case Verdict::pass_on:
      break;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

Verdict judge(int error_code, int request_code, unsigned long resource, unsigned long window) {
  if (error_code == BadWindow && request_code == X_SendEvent) return Verdict::ignore;
  if ((error_code == BadWindow || error_code == BadDrawable) && window != 0 && resource == window) {
    return Verdict::window_gone;
  }
  return Verdict::pass_on;
}

void install() {
  const XErrorHandler before = XSetErrorHandler(&tolerant);
  // Installed twice (a second window), the handler must not end up calling itself.
  if (before != &tolerant) previous = before;
}

void watch(unsigned long window) {
  watched.store(window);
  gone.store(false);
}

bool window_gone() {
  return gone.load();
}

}  // namespace platform::x11_errors
