/*
 * Drives an X display over a single Xlib connection, turning window lookups, key names, pointer
 * moves and pixel reads into requests to the server. Xlib buffers requests and reports errors
 * late, so a method that must know whether its request failed zeroes x_errors, sends, calls XSync
 * and only then reads the count. That counter and the error handler behind it belong to the whole
 * process, not to one Client. Key names go through Impl::codes_of to become key codes, which are
 * then sent as XTest events. Pictures from XGetImage go through to_rgb, whose callers keep
 * ownership of the XImage.
 */
#include "xsession/client.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace xsession {
namespace {

// Xlib reports protocol errors through a process-wide handler whose default ends the
// process. A window can go between listing and asking about it, so errors are counted
// instead, and each request that cares looks at the count.
int x_errors = 0;
// Returning at all is what keeps the process alive; Xlib ignores the value.
int count_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// One channel of a true- or direct-colour pixel, widened to 8 bits.
struct Channel {
  unsigned long mask = 0;
  int shift = 0;
  unsigned long max = 0;

  // Splits a mask into shift and largest value: 0xf800 gives shift 11 and max 31. A zero mask has
  // no lowest set bit for the loop to stop at, so it is refused first.
  explicit Channel(unsigned long m) : mask(m) {
    if (m == 0) throw std::runtime_error("screenshot: a colour channel without bits");
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  // Scales with rounding, the max / 2 term being the half. With max 31, 31 becomes (7905 + 15) /
  // 31 = 255 and 16 becomes (4080 + 15) / 31 = 132; with max 255 the value stays as it is.
  std::uint8_t value(unsigned long pixel) const {
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255u + max / 2) / max);
  }
};

// Copies the pixels and leaves the XImage to the caller. One common layout is read straight from
// memory; the others go pixel by pixel, and throw if a channel mask is zero.
Image to_rgb(XImage* image) {
  Image out(image->width, image->height);
  // All five conditions matter: the fast path reads fixed byte positions, which hold only for this
  // pixel size, byte order and set of masks.
  const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                     image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                     image->blue_mask == 0xff;
  if (plain) {
    // The usual 24-bit layout: bytes B, G, R, pad.
    for (int y = 0; y < image->height; ++y) {
      // Rows are bytes_per_line apart, which may include padding, so the row start is not worked
      // out from the width.
      const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                        static_cast<std::size_t>(y) * image->bytes_per_line;
      std::uint8_t* to = out.at(0, y);
      for (int x = 0; x < image->width; ++x, row += 4, to += 3) {
        to[0] = row[2];
        to[1] = row[1];
        to[2] = row[0];
      }
    }
    return out;
  }
  const Channel r(image->red_mask), g(image->green_mask), b(image->blue_mask);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // XGetPixel deals with the image's byte order and pixel size, so the masks can be applied to
      // its result directly.
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* to = out.at(x, y);
      to[0] = r.value(pixel);
      to[1] = g.value(pixel);
      to[2] = b.value(pixel);
    }
  }
  return out;
}

}  // namespace

struct Client::Impl {
  Display* display = nullptr;
  // The handler that was in place before the constructor set count_error; put back when the
  // connection closes.
  XErrorHandler previous = nullptr;

  // The key codes to hold down, modifiers first, for a key name such as "alt+Return".
  std::vector<KeyCode> codes_of(const std::string& name) const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      // A lone "+" is the plus key, not a separator.
      const std::size_t plus = name.find('+', start + 1);
      // For "alt+Return" the first search finds the '+' at 3 and takes "alt"; start becomes 4, the
      // next search finds nothing, and the rest, "Return", is the last part.
      parts.push_back(name.substr(start, plus == std::string::npos ? plus : plus - start));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    std::vector<KeyCode> codes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string part = parts[i];
      // Every part but the last counts as a modifier, so order in the name is order of pressing.
      const bool modifier = i + 1 < parts.size();
      if (modifier) {
        std::string lower = part;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The short names are accepted in any letter case. Other modifier names pass through as
        // written, and must match X's case-sensitive key names.
        if (lower == "alt") part = "Alt_L";
        if (lower == "ctrl" || lower == "control") part = "Control_L";
        if (lower == "shift") part = "Shift_L";
        if (lower == "super") part = "Super_L";
      }
      const KeySym sym = XStringToKeysym(part.c_str());
      if (sym == NoSymbol) throw std::runtime_error("no key named '" + part + "'");
      const KeyCode code = XKeysymToKeycode(display, sym);
      // A valid symbol can still be missing from the current keyboard mapping; that gives code 0,
      // which must not be sent as a key.
      if (code == 0) throw std::runtime_error("no key code for '" + part + "'");
      // A symbol on the shifted level of its key (an upper-case letter) needs Shift.
      if (!modifier && XkbKeycodeToKeysym(display, code, 0, 0) != sym &&
          XkbKeycodeToKeysym(display, code, 0, 1) == sym) {
        // With a mapping that has q and Q on one key, "Q" yields Shift_L, q, and "alt+Q" yields
        // Alt_L, Shift_L, q. Shift goes in before its key so that it is already down when the key
        // is pressed.
        codes.push_back(XKeysymToKeycode(display, XK_Shift_L));
      }
      codes.push_back(code);
    }
    return codes;
  }

  // Releases in reverse, so modifiers stay down until the main key is up. The events are only
  // queued here; the caller has to call XSync to be sure that they were handled.
  void press_and_release(const std::vector<KeyCode>& codes) const {
    for (KeyCode c : codes) XTestFakeKeyEvent(display, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) {
      XTestFakeKeyEvent(display, *c, False, CurrentTime);
    }
  }
};

Client::Client(const std::string& display) : impl_(new Impl) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) {
    // The destructor does not run when a constructor throws, so each failure path here frees what
    // was made so far.
    delete impl_;
    throw std::runtime_error("cannot connect to X display " + display);
  }
  impl_->previous = XSetErrorHandler(count_error);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor)) {
    // The connection closes while count_error is still set, because closing it can deliver errors
    // from earlier requests. The destructor keeps the same order.
    XCloseDisplay(impl_->display);
    XSetErrorHandler(impl_->previous);
    delete impl_;
    throw std::runtime_error("the X server " + display + " has no XTest extension");
  }
}

Client::~Client() {
  XCloseDisplay(impl_->display);
  XSetErrorHandler(impl_->previous);
  delete impl_;
}

namespace {

// The window's title: WM_NAME, or else _NET_WM_NAME, which some clients (weston's
// output window) set alone.
std::string title_of(Display* d, ::Window w) {
  std::string title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
    return title;
  }
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  // The length is in 32-bit units, so up to 4096 bytes of title are read. Any property type is
  // taken, and the format check below makes sure that the data is bytes, with items as their
  // count.
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) title.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  return title;
}

}  // namespace

namespace {

// The windows titled `name` among `parent`'s viewable children, and their children down
// to `depth` levels (a window manager's frame holds a client a level or two down).
void find_titled(Display* d, ::Window parent, const std::string& name, int depth,
                 std::vector<Window>& found) {
  ::Window root = 0, up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // Zero means the query failed, for instance because the window has just gone; nothing is added
  // then.
  if (XQueryTree(d, parent, &root, &up, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A child can vanish after it was listed. It is skipped and the search goes on with its
    // siblings.
    if (XGetWindowAttributes(d, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable) continue;
    // The search does not go below a match, so a window and a same-titled descendant are reported
    // once, as the outer one.
    if (title_of(d, children[i]) == name) {
      found.push_back(children[i]);
    } else if (depth > 0) {
      find_titled(d, children[i], name, depth - 1, found);
    }
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

std::vector<Window> Client::find_windows(const std::string& name) {
  std::vector<Window> found;
  // Depth 2 covers the root's children and two levels beneath them.
  find_titled(impl_->display, DefaultRootWindow(impl_->display), name, 2, found);
  return found;
}

int Client::count_top_windows() {
  Display* d = impl_->display;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  const int ok = XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  // Freed before the result is checked, so the throw below leaks nothing.
  if (children != nullptr) XFree(children);
  if (ok == 0) throw std::runtime_error("XQueryTree failed");
  return static_cast<int>(count);
}

bool Client::managed() {
  Display* d = impl_->display;
  XWindowAttributes root{};
  if (XGetWindowAttributes(d, DefaultRootWindow(d), &root) == 0) return false;
  // all_event_masks joins the selections of all clients. X lets only one client at a time select
  // SubstructureRedirect on a window, and on the root that client is the window manager.
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

WindowGeometry Client::work_area() {
  Display* d = impl_->display;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  WindowGeometry area;
  // Asks for four values only, so with several desktops the rest of the property stays unread.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 4) {
      // Xlib hands over format 32 data as an array of long, even where long has 64 bits; reading
      // it as 32-bit integers would mix up the values there.
      const auto* v = reinterpret_cast<const long*>(data);
      area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
              static_cast<int>(v[3])};
    }
    XFree(data);
  }
  return area;
}

WindowGeometry Client::frame(Window window) {
  Display* d = impl_->display;
  ::Window top = window;
  // Climbs until the parent is the root. For a client inside a frame, top starts as the client,
  // moves to the frame, and stops there. A window that goes away during the climb gives an
  // all-zero geometry.
  for (;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, top, &root, &parent, &children, &count) == 0) return {};
    if (children != nullptr) XFree(children);
    // A parent of 0 means that the window passed in is itself a root.
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, top, &a) == 0) return {};
  // A child of the root: its place is its own, and its border lies outside its size.
  return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

void Client::unlist_supported(const std::string& name) {
  Display* d = impl_->display;
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom atom = XInternAtom(d, name.c_str(), False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // For a property that does not exist the call still returns Success, but with no data, so both
  // are tested.
  if (XGetWindowProperty(d, DefaultRootWindow(d), supported, 0, 4096, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr) {
    throw std::runtime_error("the root window has no _NET_SUPPORTED");
  }
  // Kept as long because XChangeProperty, too, expects format 32 data as an array of long.
  std::vector<long> kept;
  const auto* atoms = reinterpret_cast<const long*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    if (static_cast<Atom>(atoms[i]) != atom) kept.push_back(atoms[i]);
  }
  XFree(data);
  // Writes the whole list back in its old order. If the atom was not listed, the content is
  // unchanged.
  XChangeProperty(d, DefaultRootWindow(d), supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kept.data()),
                  static_cast<int>(kept.size()));
  XSync(d, False);
}

Window Client::add_panel(int height) {
  Display* d = impl_->display;
  const int width = DisplayWidth(d, DefaultScreen(d));
  const ::Window panel =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  // Where it asks to be: a manager places a window that does not say so as it sees fit.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  XSetWMNormalHints(d, panel, &hints);
  // Held in an unsigned long, not a 32-bit integer, since its address is passed below as format 32
  // data.
  const unsigned long dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
  // left, right, top, bottom, then where along each edge: the top, its whole width.
  const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  // For a screen 1920 wide and a height of 30 the array is 0, 0, 30, 0, then four zeros, then 0,
  // 1919, 0, 0. The top edge's range includes its end, hence width - 1.
  XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
  // The older property holds just the four widths, which are the first four entries of the same
  // array.
  XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
  // Mapped last, so that a window manager handling the map request finds the hints, type and
  // struts already set.
  XMapWindow(d, panel);
  XSync(d, False);
  return panel;
}

void Client::hold(const std::string& key) {
  // The whole name is translated before the first event, so a bad name throws with no key left
  // down.
  for (KeyCode c : impl_->codes_of(key)) XTestFakeKeyEvent(impl_->display, c, True, CurrentTime);
  XSync(impl_->display, False);
}

void Client::release(const std::string& key) {
  // The codes are worked out again from the name; nothing remembers what hold() pressed. Pass the
  // same name, or some keys stay down.
  const std::vector<KeyCode> codes = impl_->codes_of(key);
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) {
    XTestFakeKeyEvent(impl_->display, *c, False, CurrentTime);
  }
  XSync(impl_->display, False);
}

void Client::focus(Window window) {
  x_errors = 0;
  XSetInputFocus(impl_->display, window, RevertToPointerRoot, CurrentTime);
  // The sync brings back any error before the count is read. A window that is gone, or not
  // viewable, is reported this way.
  XSync(impl_->display, False);
  if (x_errors != 0) throw std::runtime_error("cannot give the window the focus");
}

void Client::type(Window window, const std::vector<std::string>& keys) {
  std::vector<std::vector<KeyCode>> codes;
  // All names are translated before the focus moves, so an unknown key throws before anything is
  // typed.
  for (const std::string& k : keys) codes.push_back(impl_->codes_of(k));
  focus(window);
  for (const auto& c : codes) impl_->press_and_release(c);
  XSync(impl_->display, False);
}

void Client::flood(Window window, const std::string& key, int count) {
  const std::vector<KeyCode> codes = impl_->codes_of(key);
  // Focus is set once, before the first key. A count of zero or less does this and types nothing.
  focus(window);
  for (int i = 0; i < count; ++i) impl_->press_and_release(codes);
  XSync(impl_->display, False);
}

std::chrono::steady_clock::time_point Client::tap(const std::string& key) {
  Display* d = impl_->display;
  const std::vector<KeyCode> codes = impl_->codes_of(key);
  // Anything queued goes first, so the time is the press's own.
  XSync(d, False);
  const auto sent = std::chrono::steady_clock::now();
  for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
  // Sends the press off at once, without waiting for the releases to be queued.
  XFlush(d);
  for (auto c = codes.rbegin(); c != codes.rend(); ++c)
    XTestFakeKeyEvent(d, *c, False, CurrentTime);
  XSync(d, False);
  return sent;
}

void Client::move_pointer(Window window, int x, int y) {
  x_errors = 0;
  // With no source window the move does not depend on where the pointer is now, and x and y count
  // from the window's own origin.
  XWarpPointer(impl_->display, None, window, 0, 0, 0, 0, x, y);
  XSync(impl_->display, False);
  if (x_errors != 0) throw std::runtime_error("cannot move the pointer into the window");
}

WindowGeometry Client::geometry(Window window) {
  Display* d = impl_->display;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, window, &a) == 0) return {};
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which may be a frame, so the window's
  // origin is translated to root coordinates instead.
  XTranslateCoordinates(d, window, a.root, 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

Image Client::screenshot(Window window, WindowGeometry* where) {
  Display* d = impl_->display;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, window, &a) == 0) throw std::runtime_error("screenshot: no window");
  if (a.map_state != IsViewable) throw std::runtime_error("screenshot: the window is not mapped");
  // The window's size and its pixels are read with the server held, so that a window
  // that resizes itself meanwhile cannot make the image larger than the window.
  XGrabServer(d);
  const WindowGeometry g = geometry(window);
  // Filled in before clipping, so the caller gets the full geometry even when the returned image
  // is smaller or empty.
  if (where != nullptr) *where = g;
  // Only what lies on the screen can be read.
  XWindowAttributes screen{};
  XGetWindowAttributes(d, a.root, &screen);
  // Clips in screen coordinates, then shifts back into the window's. A window at x = -10, 100
  // wide, on a 1920 screen gives left 0 and right 90, so 90 columns are read starting at window
  // column 10.
  const int left = std::max(g.x, 0), top = std::max(g.y, 0);
  const int right = std::min(g.x + g.width, screen.width);
  const int bottom = std::min(g.y + g.height, screen.height);
  XImage* image = nullptr;
  x_errors = 0;
  if (right > left && bottom > top) {
    image = XGetImage(d, window, left - g.x, top - g.y, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  }
  // Released before any return or throw below, and flushed, since an ungrab left in the buffer
  // would keep other clients blocked.
  XUngrabServer(d);
  XFlush(d);
  // A window wholly off the screen is not an error; it gives an empty image.
  if (right <= left || bottom <= top) return Image{};
  if (image == nullptr) throw std::runtime_error("screenshot: the server refused XGetImage");
  Image out;
  try {
    out = to_rgb(image);
  } catch (...) {
    // to_rgb can throw on a zero channel mask, and the XImage has to be destroyed on that path as
    // well.
    XDestroyImage(image);
    throw;
  }
  XDestroyImage(image);
  return out;
}

Image Client::capture(Window window, int x, int y, int width, int height) {
  // Checked before the casts below, which would turn a negative size into a huge unsigned one.
  if (width <= 0 || height <= 0) return Image{};
  x_errors = 0;
  XImage* image = XGetImage(impl_->display, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // A refused request, such as a rectangle reaching outside the window, comes back as null, and
  // count_error keeps the error from ending the process.
  if (image == nullptr) return Image{};
  Image out = to_rgb(image);
  XDestroyImage(image);
  return out;
}

void Client::resize(Window window, int width, int height) {
  Display* d = impl_->display;
  x_errors = 0;
  XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
  // The size is read back because no error does not prove a resize: a client that redirects the
  // request can alter or ignore it. A window that has gone reads as 0x0.
  const WindowGeometry g = geometry(window);
  if (x_errors != 0 || g.width != width || g.height != height) {
    throw std::runtime_error("the window was not resized to " + std::to_string(width) + "x" +
                             std::to_string(height));
  }
}

void Client::request_close(Window window) {
  Display* d = impl_->display;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);

  // A window manager sends the message only to a window that lists the protocol.
  Atom* listed = nullptr;
  int count = 0;
  bool asks = false;
  if (XGetWMProtocols(d, window, &listed, &count)) {
    for (int i = 0; i < count; ++i) asks = asks || listed[i] == delete_window;
    XFree(listed);
  }
  if (!asks) throw std::runtime_error("the window does not list WM_DELETE_WINDOW in WM_PROTOCOLS");

  x_errors = 0;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window, whatever
  // events it selected.
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
  // Success means that the server accepted the message; the program may still take its time to
  // close the window, or not close it.
  if (x_errors != 0) throw std::runtime_error("the X server refused the close message");
}

void Client::destroy(Window window) {
  Display* d = impl_->display;
  x_errors = 0;
  // The server destroys the window's children along with it.
  XDestroyWindow(d, window);
  XSync(d, False);
  if (x_errors != 0) throw std::runtime_error("the X server refused to destroy the window");
}

}  // namespace xsession
