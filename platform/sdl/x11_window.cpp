/*
 * Asks Xlib directly about the window behind an SDL window. The functions that take an SDL_Window
 * go through info_of first, and give false, 0 or an empty result when SDL is not running on X11.
 * The event functions work from a window id or a connection obtained earlier, so they need no
 * SDL_Window.
 */
#include "x11_window.h"

#include <SDL_syswm.h>

namespace platform::x11_window {

namespace {

bool info_of(SDL_Window* window, SDL_SysWMinfo& info) {
  // SDL reads this version to learn which struct layout the caller was built with, so it has to be
  // set before the call.
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool real_size(SDL_Window* window, int& w, int& h) {
  SDL_SysWMinfo info;
  if (!info_of(window, info)) return false;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height,
                   &border, &depth) == 0) {
    return false;
  }
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return w > 0 && h > 0;
}

bool unmanaged(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!info_of(window, info)) return false;
  Display* display = info.info.x11.display;
  XWindowAttributes root{};
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &root) == 0) return false;
  // A window manager is the one client that selects SubstructureRedirect on the root;
  // every client's selection shows in all_event_masks.
  return (root.all_event_masks & SubstructureRedirectMask) == 0;
}

bool move_resize(SDL_Window* window, int x, int y, int w, int h) {
  SDL_SysWMinfo info;
  if (!info_of(window, info) || w <= 0 || h <= 0) return false;
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, static_cast<unsigned>(w),
                    static_cast<unsigned>(h));
  // The request above is only queued by Xlib; XSync sends it and returns once the server has
  // processed it. False keeps the events already queued.
  XSync(info.info.x11.display, False);
  return true;
}

unsigned long id(SDL_Window* window) {
  SDL_SysWMinfo info;
  return info_of(window, info) ? info.info.x11.window : 0;
}

bool destroyed(const SDL_Event& event, unsigned long window_id) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || window_id == 0) return false;
  const SDL_SysWMmsg& msg = *event.syswm.msg;
  if (msg.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = msg.msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == window_id;
}

Connection connection(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!info_of(window, info) || info.info.x11.display == nullptr) return {};
  return {info.info.x11.display, ConnectionNumber(info.info.x11.display)};
}

// Counts only what Xlib has already read, without touching the socket.
bool events_queued(const Connection& c) {
  return XEventsQueued(static_cast<Display*>(c.display), QueuedAlready) > 0;
}

// Also reads what has arrived on the socket, but does not block for more.
bool events_waiting(const Connection& c) {
  return XEventsQueued(static_cast<Display*>(c.display), QueuedAfterReading) > 0;
}

}  // namespace platform::x11_window
