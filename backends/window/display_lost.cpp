#include "backends/window/display_lost.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Xlib's handler has no context, so what it calls has to be kept here.
std::function<void(const std::string&)> said;
std::atomic<bool> lost{false};

[[noreturn]] void end_lost(const char* display) {
  // A second connection (or thread) breaking at the same time must not say it again.
  if (!lost.exchange(true) && said) said(display != nullptr ? display : "");
  std::fflush(nullptr);
  // Not exit(): another thread may still be drawing, and destructors run under it
  // would find the window half gone.
  std::_Exit(1);
}

int connection_lost(Display* display) {
  end_lost(display != nullptr ? DisplayString(display) : nullptr);
}

}  // namespace

void on_display_lost(std::function<void(const std::string& display)> last_words) {
  said = std::move(last_words);
  XSetIOErrorHandler(&connection_lost);
}

}  // namespace platform
