/*
 * Goes past SDL to Xlib for the window's size, frame, position and events. The functions that take
 * an SDL_Window call info_of() first, so under another video driver they give false, 0 or an empty
 * Connection; otherwise they use SDL's own display connection. frame_extents() instead opens a
 * connection and a probe window, and closes both before it returns. HeldKeys keeps a key bitmap
 * and a focus flag between calls, so note() has to see the system events in the order they arrive.
 * events_queued() and events_waiting() need a Connection whose display is not null.
 */
#include "x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <optional>

namespace platform::x11_window {

namespace {

bool info_of(SDL_Window* window, SDL_SysWMinfo& info) {
  // SDL checks this version to learn which structure layout the caller was built with, so it is
  // set before the call.
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// Whether a window manager runs (nothing when the server does not say): it is the one
// client that selects SubstructureRedirect on the root, and every client's selection
// shows in all_event_masks.
std::optional<bool> manager_runs(Display* d) {
  XWindowAttributes root{};
  if (XGetWindowAttributes(d, DefaultRootWindow(d), &root) == 0) return std::nullopt;
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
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
  // An empty optional does not equal false, so a server that gives no answer is not reported as
  // unmanaged.
  return info_of(window, info) && manager_runs(info.info.x11.display) == false;
}

namespace {

// Whether the root window's _NET_SUPPORTED lists the atom.
bool supported(Display* d, Atom atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom list = XInternAtom(d, "_NET_SUPPORTED", False);
  if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  bool found = false;
  if (type == XA_ATOM && format == 32) {
    // Xlib returns format 32 data as an array of longs, 8 bytes each on 64-bit Linux, so reading
    // it as 32-bit integers would give wrong atoms.
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    found = std::find(atoms, atoms + count, atom) != atoms + count;
  }
  XFree(data);
  return found;
}

// The window's _NET_FRAME_EXTENTS (left, right, top, bottom), when it has them.
bool read_extents(Display* d, ::Window w, Atom extents, screen_fit::Frame& frame) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return false;
  }
  const bool ok = type == XA_CARDINAL && format == 32 && count == 4;
  if (ok) {
    // Format 32 comes as longs. A manager's nonsense (a side larger than any screen)
    // is taken as no frame on that side.
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    const auto side = [](unsigned long n) { return n <= 4096 ? static_cast<int>(n) : 0; };
    frame = {side(v[0]), side(v[1]), side(v[2]), side(v[3])};
  }
  XFree(data);
  return ok;
}

}  // namespace

screen_fit::Frame frame_extents(std::chrono::milliseconds timeout) {
  screen_fit::Frame frame;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return frame;
  const ::Window root = DefaultRootWindow(d);
  const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  // An unknown manager state counts as none here. Asking a manager that does not list the request
  // could use up the whole timeout for nothing.
  if (manager_runs(d) != true || !supported(d, request)) {
    XCloseDisplay(d);
    return frame;
  }
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XSetWindowAttributes attributes{};
  // Selected as the window is created, before the question goes out, so that the answer cannot
  // come unreported.
  attributes.event_mask = PropertyChangeMask;
  const ::Window probe = XCreateWindow(d, root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &attributes);
  // A manager may decorate windows by their name, class and type.
  char name[] = "stickwalk";
  XClassHint class_hint{name, name};
  XSetClassHint(d, probe, &class_hint);
  XStoreName(d, probe, name);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const unsigned long normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(d, probe, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);

  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = probe;
  ask.xclient.message_type = request;
  ask.xclient.format = 32;
  // The event names the probe but goes to the root, with the masks a window manager selects there.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
  XFlush(d);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (bool answered = false; !answered;) {
    // The queue is emptied before each poll, because events Xlib has already read no longer make
    // the descriptor readable and poll would sleep on them.
    while (!answered && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      answered = e.type == PropertyNotify && e.xproperty.window == probe &&
                 e.xproperty.atom == extents && e.xproperty.state == PropertyNewValue;
    }
    if (answered) break;
    // Rounded up, so that 0.4 ms left becomes a poll of 1 ms and not the end of the wait.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
  }
  read_extents(d, probe, extents, frame);
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return frame;
}

bool frame_of(SDL_Window* window, screen_fit::Frame& frame) {
  SDL_SysWMinfo info;
  if (!info_of(window, info)) return false;
  Display* d = info.info.x11.display;
  ::Window top = info.info.x11.window;
  // Climbs from the window to the ancestor that is a direct child of the root. A manager may nest
  // the window several levels deep, so one step up may not reach the outer frame.
  for (;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, top, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes inner{}, outer{};
  if (XGetWindowAttributes(d, info.info.x11.window, &inner) == 0 ||
      XGetWindowAttributes(d, top, &outer) == 0) {
    return false;
  }
  int x = 0, y = 0;
  ::Window child = 0;
  // Gives the window's corner in root coordinates, the system that outer.x and outer.y already use
  // because top is a child of the root.
  XTranslateCoordinates(d, info.info.x11.window, outer.root, 0, 0, &x, &y, &child);
  const int outer_w = outer.width + 2 * outer.border_width;
  const int outer_h = outer.height + 2 * outer.border_width;
  // For example, an outer window at x 100, 650 wide without border, round an inner one at x 105,
  // 640 wide, gives left 105 - 100 = 5 and right 100 + 650 - 105 - 640 = 5. Negative distances
  // become 0.
  frame = {std::max(0, x - outer.x), std::max(0, outer.x + outer_w - x - inner.width),
           std::max(0, y - outer.y), std::max(0, outer.y + outer_h - y - inner.height)};
  return true;
}

bool move_resize(SDL_Window* window, int x, int y, int w, int h) {
  SDL_SysWMinfo info;
  if (!info_of(window, info) || w <= 0 || h <= 0) return false;
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, static_cast<unsigned>(w),
                    static_cast<unsigned>(h));
  // The move is only queued until here; XSync sends it and waits until the server has processed
  // it.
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

bool HeldKeys::note(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  // The flag is saved before it is overwritten, so it tells of the event just before this one.
  // Another X event in between cancels it.
  const bool focus_came = after_focus_;
  after_focus_ = x.type == FocusIn;
  switch (x.type) {
    case FocusIn:
      return true;
    case KeymapNotify:
      // One follows every FocusIn (and every EnterNotify, which says nothing of the
      // keyboard), with every key down at that moment.
      if (!focus_came) return false;
      // The whole map is replaced, which also clears keys left from an earlier focus whose release
      // went to another window.
      for (std::size_t i = 0; i < held_.size(); ++i) {
        held_[i] = static_cast<unsigned char>(x.xkeymap.key_vector[i]);
      }
      return true;
    case KeyPress:
      // Key code 38 is bit 6 of byte 4. The bit is only tested, so further presses of that key are
      // dropped too until its release.
      return (held_[x.xkey.keycode / 8] >> (x.xkey.keycode % 8) & 1) != 0;
    case KeyRelease:
      // Once the bit is cleared, the next press of the key counts as new. The release itself is
      // let through.
      held_[x.xkey.keycode / 8] &= static_cast<unsigned char>(~(1u << (x.xkey.keycode % 8)));
      return false;
    default:
      return false;
  }
}

Connection connection(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!info_of(window, info) || info.info.x11.display == nullptr) return {};
  return {info.info.x11.display, ConnectionNumber(info.info.x11.display)};
}

bool events_queued(const Connection& c) {
  return XEventsQueued(static_cast<Display*>(c.display), QueuedAlready) > 0;
}

bool events_waiting(const Connection& c) {
  // Unlike XPending, this mode does not flush Xlib's output buffer, so requests still queued there
  // are not sent by it.
  return XEventsQueued(static_cast<Display*>(c.display), QueuedAfterReading) > 0;
}

}  // namespace platform::x11_window
