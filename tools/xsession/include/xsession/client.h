// One connection to an X server, used as a person (or a window manager) would use the
// display: finding a window, giving it the focus, typing into it through the XTest
// extension, looking at it with XGetImage, resizing and closing it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "xsession/image.h"

namespace xsession {

using Window = unsigned long;

class Client {
 public:
  // Connects to the display and checks that it offers XTest; throws otherwise.
  explicit Client(const std::string& display);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The viewable top-level windows titled exactly `name` (WM_NAME, or _NET_WM_NAME):
  // children of the root, or under a window manager, the windows in its frames.
  std::vector<Window> find_windows(const std::string& name);
  // Every top-level window the server holds, mapped or not: with no window manager,
  // each client's windows are children of the root.
  int count_top_windows();

  // Whether a window manager runs: a client redirects the root window's requests.
  bool managed();
  // The desktop's work area as the window manager gives it (the first desktop's
  // _NET_WORKAREA); 0x0 when it gives none.
  WindowGeometry work_area();
  // The window's frame, where it lies on the screen: the child of the root that holds
  // the window (the window itself where nothing reparents it), borders included.
  WindowGeometry frame(Window window);
  // Takes the atom off the root window's _NET_SUPPORTED, as a window manager that lacks
  // the feature lists it.
  void unlist_supported(const std::string& atom);
  // Maps a panel across the top of the screen, `height` rows high, that reserves them as
  // a desktop's panel does (_NET_WM_STRUT_PARTIAL), so that a window manager leaves them
  // out of the work area. It stays while this connection is open.
  Window add_panel(int height);

  // Gives the window the keyboard focus, as a window manager would on a click.
  void focus(Window window);
  // Focuses the window and types the keys one after the other, each pressed and
  // released. Keys are X key names ("q", "Escape", "Up", "F1"), with modifiers joined
  // by '+' ("alt+Return"). Returns once the server has taken every event.
  void type(Window window, const std::vector<std::string>& keys);
  // The same key `count` times, as fast as the server takes them.
  void flood(Window window, const std::string& key, int count);
  // Presses and releases one key in whatever window has the focus; returns the time,
  // on the steady clock, just before the press left for the server.
  std::chrono::steady_clock::time_point tap(const std::string& key);

  // Presses the key (a name as type() takes it) in whatever window has the focus, and
  // keeps it down, repeating as the server repeats held keys, until release().
  void hold(const std::string& key);
  void release(const std::string& key);

  // Moves the pointer to (x, y) in the window, as a mouse would, and returns once the
  // server has done it.
  void move_pointer(Window window, int x, int y);

  // The window's pixels as the server holds them: the part of the window that lies on
  // the screen, and where the whole window is. Throws when the window cannot be read
  // (gone, or not mapped).
  Image screenshot(Window window, WindowGeometry* geometry = nullptr);
  // The pixels of a rectangle in window coordinates; empty when it cannot be read.
  Image capture(Window window, int x, int y, int width, int height);
  // The window's size; {0, 0} when it is gone.
  WindowGeometry geometry(Window window);

  // Resizes the window (there is no window manager to refuse) and returns once the
  // server has done it; throws if the size did not change.
  void resize(Window window, int width, int height);
  // Sends the WM_DELETE_WINDOW message that a window manager sends when the user
  // closes a window. Throws if the window did not ask for that protocol.
  void request_close(Window window);
  // Destroys the window, as any client may (`xdotool windowclose` does the same),
  // without asking the program that made it.
  void destroy(Window window);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace xsession
