// The benchmark's own connection to its X server: it finds the program's window,
// looks at the part of it where the standing figure first appears, and types keys
// through the XTest extension, noting the moment each one is sent.
#pragma once

#include <cstdint>
#include <string>

namespace bench_program {

using XWindow = unsigned long;

class XClient {
 public:
  // Connects to the display and checks that it offers XTest; throws otherwise.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // A viewable top-level window titled "stickwalk", or 0 when there is none (yet).
  XWindow find_window();
  // Gives the window the keyboard focus, as a window manager would on a click.
  void focus(XWindow window);
  // True when the standing figure's head, at (320, 200) on the 640x480 screen, shows
  // white pixels in the window: the first figure is on the screen.
  bool figure_visible(XWindow window);
  // Presses and releases the key with this character and returns the time, on
  // CLOCK_MONOTONIC, just before the press left for the server.
  std::int64_t press(char key);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace bench_program
