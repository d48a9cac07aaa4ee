/*
 * Talks to an X server through Xlib on one connection that lasts as long as the object. A caller
 * looks for the window, asks repeatedly whether white pixels have appeared in it, gives it the
 * focus and then sends keys, which go to whatever holds the focus. While the object lives, the
 * process-wide Xlib error handler is replaced, so failed requests show up as zero or null results.
 */
#include "xclient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <stdexcept>

#include "frame_log.h"
#include "screen_fit.h"

namespace bench_program {
namespace {

// A window can go away between listing and asking about it; Xlib's default handler
// would end the process for that, so errors are only noted.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

// The box around the standing figure's head on the 640x480 screen (radius 35 at
// (320, 200)), where the first white pixels appear.
constexpr int head_left = 280, head_top = 160, head_size = 80;

}  // namespace

// Defined here so that the header needs no Xlib includes; `previous` is the handler to put back.
struct XClient::Impl {
  Display* display = nullptr;
  XErrorHandler previous = nullptr;
};

XClient::XClient(const std::string& display) : impl_(new Impl) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) {
    delete impl_;
    throw std::runtime_error("cannot connect to X display " + display);
  }
  impl_->previous = XSetErrorHandler(ignore_error);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor)) {
    // The destructor does not run when a constructor throws, so everything is undone by hand.
    XCloseDisplay(impl_->display);
    XSetErrorHandler(impl_->previous);
    delete impl_;
    throw std::runtime_error("the X server " + display + " has no XTest extension");
  }
}

XClient::~XClient() {
  // Closing can still deliver errors from pending requests, so the ignoring handler stays until
  // the connection is gone.
  XCloseDisplay(impl_->display);
  XSetErrorHandler(impl_->previous);
  delete impl_;
}

XWindow XClient::find_window() {
  Display* d = impl_->display;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XWindow found = 0;
  // Lists direct children of the root only, so a window inside a window manager's frame is not
  // found.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, "stickwalk") == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void XClient::focus(XWindow window) {
  XSetInputFocus(impl_->display, window, RevertToPointerRoot, CurrentTime);
  // Waits until the server has handled the focus change, so that a key sent next follows it.
  XSync(impl_->display, False);
}

bool XClient::figure_visible(XWindow window) {
  Display* d = impl_->display;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0) return false;
  const platform::screen_fit::Rect r =
      platform::screen_fit::place(attributes.width, attributes.height);
  if (r.w <= 0 || r.h <= 0) return false;
  // Scales the head box into the fitted picture, multiplying before the integer division. With r
  // 1280x960 at (0, 0), x is 280 * 1280 / 640 = 560 and w is 160.
  const int x = r.x + head_left * r.w / platform::Framebuffer::width;
  const int y = r.y + head_top * r.h / platform::Framebuffer::height;
  const int w = head_size * r.w / platform::Framebuffer::width;
  const int h = head_size * r.h / platform::Framebuffer::height;
  XImage* image = XGetImage(d, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  // All colour bits set means white; masking drops any padding bits in the pixel.
  const unsigned long white = image->red_mask | image->green_mask | image->blue_mask;
  bool seen = false;
  for (int j = 0; j < h && !seen; ++j) {
    for (int i = 0; i < w && !seen; ++i) seen = (XGetPixel(image, i, j) & white) == white;
  }
  XDestroyImage(image);
  return seen;
}

std::int64_t XClient::press(char key) {
  Display* d = impl_->display;
  const char name[2] = {key, '\0'};
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
  if (code == 0) throw std::runtime_error(std::string("no key code for '") + key + "'");
  // Anything queued goes first, so the timestamp is the press's own.
  XSync(d, False);
  const std::int64_t sent = mono_ns();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  // Sends the press on its way before the release is queued.
  XFlush(d);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  return sent;
}

}  // namespace bench_program
