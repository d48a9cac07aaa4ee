// What the X server itself says of the window, where SDL's own record can be wrong.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>

#include "platform/screen_fit.h"

namespace platform::x11_window {

// The window's size as the X server has it. After a full-screen request that nothing
// carries out (no window manager), SDL takes the window to be as large as the display
// and makes its surface that large, while the window on the screen keeps its size.
// False when the window is not an X11 window or the server does not say.
bool real_size(SDL_Window* window, int& w, int& h);

// True when the window is an X11 window and nothing manages the X screen's windows:
// no client redirects the root window's requests, so a full-screen request goes
// unanswered, and the window's own moves and resizes take effect as they are made.
bool unmanaged(SDL_Window* window);

// The frame that the window manager of the X display named by DISPLAY will put round
// the program's window, as the manager says when asked about a window not yet mapped
// (_NET_REQUEST_FRAME_EXTENTS). It is asked about a window of its own, named and
// classed as the program's is and never mapped, over a connection of its own, so that
// nothing reaches SDL's events. All 0 where no manager runs, where the manager does not
// take the question, and where it gives no answer within `timeout`.
screen_fit::Frame frame_extents(std::chrono::milliseconds timeout);

// The frame round the X11 window as it is on the screen: the distance on each side from
// the window to the edge of the child of the root that holds it (all 0 where it is a
// child of the root itself). False when it is not an X11 window or the server does not say.
bool frame_of(SDL_Window* window, screen_fit::Frame& frame);

// Moves and resizes the X11 window itself, and returns once the server has done it
// (only where unmanaged(): a manager could refuse). False when it is not an X11 window.
bool move_resize(SDL_Window* window, int x, int y, int w, int h);

// The X11 window id, or 0 when the window is not an X11 window.
unsigned long id(SDL_Window* window);

// True when the event (an SDL_SYSWMEVENT) tells that the window with this id was
// destroyed, which only another client can have done while the window is in use.
bool destroyed(const SDL_Event& event, unsigned long window_id);

// The keys that were down when the window got the keyboard focus, each until it is
// released, followed through the X events that SDL passes on (SDL_SYSWMEVENT). SDL
// sends those just before the key events it makes of the same X event.
class HeldKeys {
 public:
  // Takes note of the X event in an SDL_SYSWMEVENT; true when the key events that SDL
  // makes of it are to be dropped: a press (a repeat) of a key held since before the
  // focus came, or what SDL makes of the focus itself (the keys it finds down).
  bool note(const SDL_Event& event);

 private:
  std::array<unsigned char, 32> held_{};  // a bit for each X key code
  bool after_focus_ = false;              // the last event was a FocusIn
};

// The window's connection to the X server, for waiting on it: its display (as
// Xlib's Display*, nullptr when the window is not an X11 window) and descriptor.
struct Connection {
  void* display = nullptr;
  int fd = -1;
};
Connection connection(SDL_Window* window);

// Whether Xlib's queue holds events that SDL's pump would take. Reads nothing: what
// has come since the last read waits on the connection's descriptor.
bool events_queued(const Connection& c);

// The same, after reading the connection for what has come (a few reads when nothing
// has, where a pump of SDL's reads it a score of times).
bool events_waiting(const Connection& c);

}  // namespace platform::x11_window
