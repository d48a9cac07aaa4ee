// The services of graphics.h over whichever device is installed: the drawing state,
// the framebuffer, the console, the key buffer and the pacing of frames.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>

#include "console.h"
#include "pacer.h"
#include "painter.h"
#include "platform/call_recorder.h"
#include "platform/device.h"
#include "platform/graphics.h"
#include "trace_line.h"

namespace platform {

namespace {

// Standard output has console text on a line that no line end has closed yet.
bool stdout_line_open = false;

}  // namespace

void StreamCallRecorder::record(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
}

void echo_to_stdout(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  stdout_line_open = text.back() != '\n';
  if (isatty(fileno(stdout)) != 0) std::fflush(stdout);
}

void end_terminal_line() {
  if (!stdout_line_open || isatty(fileno(stdout)) == 0) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  stdout_line_open = false;
}

namespace {

void console_output(std::string_view text);

// std::cout's buffer while a device is installed. It holds no buffer of its own, so
// every insertion reaches the console as one piece: a string through xsputn, a single
// character through overflow.
class ConsoleStreambuf final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) console_output({s, static_cast<std::size_t>(n)});
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    console_output({&ch, 1});
    return c;
  }
};

struct Services {
  Device* device = nullptr;
  CallRecorder* recorder = nullptr;
  std::function<void(std::string_view)> echo;
  bool initialised = false;

  Framebuffer frame{};
  detail::Painter painter{frame};
  detail::Console console{frame};
  detail::Pacer pacer;
  KeyBuffer keys;

  int color = white;

  ConsoleStreambuf cout_buf;
  std::streambuf* saved_cout_buf = nullptr;

  // std::cout outlives this object and is flushed after it is gone.
  ~Services() {
    if (saved_cout_buf != nullptr) std::cout.rdbuf(saved_cout_buf);
  }
};

Services& services() {
  static Services s;
  return s;
}

// A text argument of a recorded call.
struct Quoted {
  std::string_view text;
};

void put(detail::TraceLine& line, int value) {
  line.number(value);
}
void put(detail::TraceLine& line, unsigned value) {
  line.unsigned_number(value);
}
void put(detail::TraceLine& line, Quoted value) {
  line.quoted(value.text);
}

// Records `name(arg,arg)` when a recorder is installed.
template <class... Args>
void record_call(std::string_view name, const Args&... args) {
  CallRecorder* recorder = services().recorder;
  if (recorder == nullptr) return;
  detail::TraceLine line;
  line.text(name).text("(");
  std::string_view separator;
  ((line.text(separator), put(line, args), separator = ","), ...);
  recorder->record(line.text(")").view());
}

// Records `name()=result` when a recorder is installed.
void record_result(std::string_view name, int result) {
  CallRecorder* recorder = services().recorder;
  if (recorder == nullptr) return;
  detail::TraceLine line;
  recorder->record(line.text(name).text("()=").number(result).view());
}

// The graphics library's answer to a drawing call made outside graphics mode.
void require_graphics() {
  if (services().initialised) return;
  std::fputs("\nBGI Error: Graphics not initialized (use 'initgraph')\n\n", stdout);
  std::fflush(stdout);
  std::exit(255);
}

// Only stickwalk opens a display that can fail; the replay tool's device never does.
void report_open_failure(std::string reason) {
  if (reason.empty()) reason = "cannot open the display";
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  std::fprintf(stderr, "stickwalk: %s\n", reason.c_str());
}

void console_output(std::string_view text) {
  Services& s = services();
  record_call("cout", Quoted{text});
  if (s.initialised) s.pacer.mark_drawn(s.console.write(text));
  if (s.echo) s.echo(text);
}

// Keys and timed waits need an open device; without one, reads give a key that is no
// command (so a program ends rather than hangs) and sleeps use the thread's clock.
bool device_open() {
  const Services& s = services();
  return s.device != nullptr && s.initialised;
}

}  // namespace

void install_device(Device* device) {
  Services& s = services();
  s.device = device;
  s.recorder = nullptr;
  s.echo = {};
  s.initialised = false;
  s.keys = KeyBuffer{};
  s.pacer.reset();
  s.console.home();
  if (device != nullptr) {
    if (s.saved_cout_buf == nullptr) s.saved_cout_buf = std::cout.rdbuf(&s.cout_buf);
  } else if (s.saved_cout_buf != nullptr) {
    std::cout.rdbuf(s.saved_cout_buf);
    s.saved_cout_buf = nullptr;
  }
}

void set_pose_time(Duration time) {
  if (time > Duration::zero()) services().pacer.set_hold(time);
}

void install_call_recorder(CallRecorder* recorder) {
  services().recorder = recorder;
}

void echo_console(std::function<void(std::string_view)> echo) {
  services().echo = std::move(echo);
}

const Framebuffer& screen() {
  return services().frame;
}
KeyBuffer& keyboard() {
  return services().keys;
}

void initgraph(int* driver, int* mode, const char* path) {
  Services& s = services();
  const int requested = driver != nullptr ? *driver : detect;
  record_call("initgraph", requested, Quoted{path != nullptr ? path : ""});
  // There is one display and its driver is built in: detection always finds it, and
  // the driver path has nothing to point at.
  if (driver != nullptr && *driver == detect) {
    *driver = vga;
    if (mode != nullptr) *mode = vgahi;
  }
  if (s.initialised) {
    s.device->close();
    s.initialised = false;
  }
  std::string reason;
  if (s.device == nullptr) {
    report_open_failure("no display device is installed");
    return;
  }
  if (!s.device->open(reason)) {
    report_open_failure(std::move(reason));
    return;
  }
  s.initialised = true;
  s.frame.clear();
  s.color = white;
  s.painter.set_color(white);
  s.painter.set_thickness(1);
  s.console.home();
  s.pacer.reset();
}

void setlinestyle(int style, unsigned pattern, int thickness) {
  require_graphics();
  record_call("setlinestyle", style, pattern, thickness);
  // The library refuses an unknown style or width and keeps the current one. Only
  // solid lines are ever asked for, so the style itself is not drawn.
  if (style < 0 || style > 4 || thickness < 0 || thickness > 3) return;
  services().painter.set_thickness(thickness);
}

void setfillstyle(int pattern, int color) {
  require_graphics();
  // Accepted for the record; nothing here is ever filled.
  record_call("setfillstyle", pattern, color);
}

void setcolor(int color) {
  require_graphics();
  Services& s = services();
  record_call("setcolor", color);
  const int next = color & 15;  // a 16-colour mode keeps the low four bits
  s.pacer.color_changed(s.color, next, *s.device, s.frame, s.keys);
  s.color = next;
  s.painter.set_color(static_cast<std::uint8_t>(next));
}

void line(int x1, int y1, int x2, int y2) {
  require_graphics();
  Services& s = services();
  record_call("line", x1, y1, x2, y2);
  s.pacer.mark_drawn(s.painter.draw_line(x1, y1, x2, y2));
}

void circle(int x, int y, int radius) {
  require_graphics();
  Services& s = services();
  record_call("circle", x, y, radius);
  s.pacer.mark_drawn(s.painter.draw_circle(x, y, radius));
}

void arc(int x, int y, int start_angle, int end_angle, int radius) {
  require_graphics();
  Services& s = services();
  record_call("arc", x, y, start_angle, end_angle, radius);
  s.pacer.mark_drawn(s.painter.draw_arc(x, y, start_angle, end_angle, radius));
}

void closegraph() {
  require_graphics();
  Services& s = services();
  record_call("closegraph");
  s.device->close();
  s.initialised = false;
}

int getch() {
  Services& s = services();
  int code = quit_code;
  if (device_open()) {
    if (!s.keys.ready()) {
      s.pacer.before_key_wait(*s.device, s.frame);
      while (!s.keys.ready()) s.device->wait_key(s.keys);
    }
    code = s.keys.take();
  }
  record_result("getch", code);
  return code;
}

int kbhit() {
  Services& s = services();
  int waiting = 0;
  if (device_open()) {
    s.device->poll(s.keys);
    waiting = s.keys.ready() ? 1 : 0;
  }
  record_result("kbhit", waiting);
  return waiting;
}

void sleep(unsigned seconds) {
  Services& s = services();
  record_call("sleep", seconds);
  const auto length = std::chrono::seconds(seconds);
  if (!device_open()) {
    std::this_thread::sleep_for(length);
    return;
  }
  if (s.keys.quitting()) return;
  s.pacer.before_sleep(*s.device, s.frame);
  s.device->wait_until(s.device->now() + length, s.keys);
}

}  // namespace platform
