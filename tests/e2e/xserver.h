// A private X server for one test, and the ways a test uses it as a person would:
// finding a window, typing into it, looking at it, and closing it as a window
// manager does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"

namespace e2e {

using Window = unsigned long;

// Xvfb on a display number of its own choosing (so tests may run side by side), with
// a screen large enough for a window at twice the program's 640x480. Ready once
// constructed; stopped and reaped by the destructor.
class XServer {
 public:
  // Xvfb's own messages go to `log_path`.
  explicit XServer(const std::string& log_path);
  ~XServer();

  const std::string& display() const { return display_; }  // ":N"
  // A clean environment for a client of this server: DISPLAY and PATH only.
  std::vector<std::string> client_env() const;
  std::string log() const;

 private:
  std::string log_path_;
  std::unique_ptr<Child> server_;
  std::string display_;
};

// The viewable windows whose name matches the regular expression (xdotool's search).
std::vector<Window> find_windows(const XServer& x, const std::string& name_regex);

// Gives the window the keyboard focus and types the keys (xdotool key names, such as
// "q", "Escape", "Up"), one after the other, as key presses and releases.
void type_keys(const XServer& x, Window window, const std::vector<std::string>& keys);

// The window's pixels as the X server holds them (xwd, decoded here): the part of the
// window that lies on the screen, and where the whole window is.
Image screenshot(const XServer& x, Window window, DumpGeometry* geometry = nullptr);

// Sends the WM_DELETE_WINDOW message that a window manager sends when the user
// closes a window. Throws if the window did not ask for that protocol.
void request_close(const XServer& x, Window window);

}  // namespace e2e
