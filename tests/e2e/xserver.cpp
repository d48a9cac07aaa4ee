/*
 * Starts an Xvfb server as a child process, learns its display number over a pipe, and then acts
 * on the windows shown there. Finding, typing and capturing each run a command-line tool with the
 * environment that client_env() builds from that display number, and a bad exit becomes an
 * exception carrying the tool's standard error. The polite close request talks to the server
 * directly through Xlib on a short-lived connection. The XServer must outlive these calls, since
 * its destructor stops the server.
 */
#include "xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

constexpr milliseconds server_start_timeout{15000};
constexpr milliseconds server_stop_grace{3000};
constexpr milliseconds tool_timeout{10000};
// The first descriptor after standard input, output and error; the -displayfd argument and the
// extra_fds entry must both use it.
constexpr int displayfd_in_child = 3;

std::string path_env() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin");
}

Output run_tool(const XServer& x, const std::vector<std::string>& argv) {
  return run(argv, x.client_env(), tool_timeout);
}

[[noreturn]] void tool_failed(const std::string& what, const Output& out) {
  throw std::runtime_error(what + " failed (" + out.exit.describe() + "): " + out.err);
}

// Xlib reports protocol errors through a process-wide handler whose default ends the
// process; while a request of ours runs, errors are counted instead.
int x_errors = 0;
// Xlib ignores the value returned here, so the count is the only trace an error leaves.
int count_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

class Connection {
 public:
  // If the connection fails the destructor will not run, so the handler is put back here before
  // the throw. The count restarts at 0 for each connection.
  explicit Connection(const std::string& display)
      : display_(XOpenDisplay(display.c_str())), previous_(XSetErrorHandler(count_error)) {
    if (!display_) {
      XSetErrorHandler(previous_);
      throw std::runtime_error("cannot connect to X display " + display);
    }
    x_errors = 0;
  }
  ~Connection() {
    // Closing can still deliver errors for outstanding requests, so the counting handler stays in
    // place until the display is closed.
    XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace

XServer::XServer(const std::string& log_path) : log_path_(log_path) {
  Fd log_file(open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_file) throw std::runtime_error("cannot create " + log_path);
  Pipe ready = make_pipe();

  SpawnOptions options;
  options.argv = {"Xvfb",      "-displayfd", std::to_string(displayfd_in_child),
                  "-screen",   "0",          "1280x1024x24",
                  "-nolisten", "tcp",        "-noreset"};
  options.env = {path_env()};
  options.stdout_fd = log_file.get();
  options.stderr_fd = log_file.get();
  options.extra_fds = {{ready.write.get(), displayfd_in_child}};
  server_ = std::make_unique<Child>(options);
  // The parent's copy of the write end must go: while it is open, a server that dies early would
  // not produce end of file on the read end.
  ready.write.reset();

  // The server writes its display number once it accepts connections; end of file
  // first means it gave up.
  std::string number;
  read_all(ready.read.get(), number, Clock::now() + server_start_timeout);
  const auto newline = number.find('\n');
  // Digits without a newline are refused too, since a lone "9" may be the start of "99". A
  // complete "99\n" gives the display ":99".
  if (newline == std::string::npos || newline == 0) {
    // Stopped before the message is built, so that it can report an exit status and what the
    // server logged.
    server_->stop(server_stop_grace);
    throw std::runtime_error("Xvfb did not start (" +
                             (server_->exit() ? server_->exit()->describe() : "no answer") +
                             "); its log:\n" + log());
  }
  display_ = ":" + number.substr(0, newline);
}

XServer::~XServer() {
  if (server_) server_->stop(server_stop_grace);
}

std::vector<std::string> XServer::client_env() const {
  return {"DISPLAY=" + display_, path_env()};
}

std::string XServer::log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<Window> find_windows(const XServer& x, const std::string& name_regex) {
  // No match gives an empty list, not an exception, so callers can poll for a window that is yet
  // to appear.
  const Output out = run_tool(x, {"xdotool", "search", "--onlyvisible", "--name", name_regex});
  // xdotool exits with status 1 when no window matches.
  if (!out.exit.exited() || out.exit.code() > 1) tool_failed("xdotool search", out);
  std::vector<Window> windows;
  std::istringstream lines(out.out);
  Window w = 0;
  while (lines >> w) windows.push_back(w);
  return windows;
}

void type_keys(const XServer& x, Window window, const std::vector<std::string>& keys) {
  // Focus and keys go in one xdotool run; --sync holds the keys back until the window has the
  // focus.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                   "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  const Output out = run_tool(x, argv);
  if (!out.exit.exited() || out.exit.code() != 0) tool_failed("xdotool key", out);
}

Image screenshot(const XServer& x, Window window, DumpGeometry* geometry) {
  const Output out = run_tool(x, {"xwd", "-silent", "-nobdrs", "-id", std::to_string(window)});
  if (!out.exit.exited() || out.exit.code() != 0) tool_failed("xwd", out);
  // The parser reads the captured bytes in place, so `out` has to live until it returns.
  return parse_xwd(std::span(reinterpret_cast<const std::uint8_t*>(out.out.data()), out.out.size()),
                   geometry);
}

void request_close(const XServer& x, Window window) {
  Connection c(x.display());
  Display* d = c.get();
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);

  // A window manager sends the message only to a window that lists the protocol.
  Atom* listed = nullptr;
  int count = 0;
  bool asks = false;
  // A window without the property makes this return zero, which leaves `asks` false and ends in
  // the exception below.
  if (XGetWMProtocols(d, window, &listed, &count)) {
    for (int i = 0; i < count; ++i) asks = asks || listed[i] == delete_window;
    XFree(listed);
  }
  if (!asks) throw std::runtime_error("the window does not list WM_DELETE_WINDOW in WM_PROTOCOLS");

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  // Format 32 makes Xlib read the data as longs, which is why the fields are filled through
  // data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  // XSendEvent only queues the request. The round trip makes the server process it and brings back
  // any error before x_errors is read.
  XSync(d, False);
  if (x_errors != 0) throw std::runtime_error("the X server refused the close message");
}

}  // namespace e2e
