// What a back end provides to the services in graphics.h: a way to show frames, a
// clock, and its events turned into keys. The window back end and the trace back end
// both implement it; porting means writing one more. Recording the calls is not a back
// end's job: see recorder.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/keys.h"

namespace platform {

using Duration = std::chrono::nanoseconds;
// A point on the device's steady clock, as time since its own epoch.
using Time = std::chrono::nanoseconds;

// How long each pose stays on view before it is erased, unless set_pose_time says
// otherwise.
inline constexpr Duration pose_time = std::chrono::milliseconds(100);

class Device {
 public:
  virtual ~Device() = default;

  // Opens the display. On failure returns false and sets a one-line reason.
  virtual bool open(std::string& reason) = 0;
  virtual void close() = 0;

  // Shows the framebuffer as one whole frame. Every pixel that differs from the frame
  // presented before lies inside `changed` (which may hold more); the first present
  // after open has the whole screen. A display that keeps its own copy need update
  // only that part.
  virtual void present(const Framebuffer& frame, Rect changed) = 0;

  virtual Time now() = 0;
  // Handles window events until the clock reaches the deadline (or until a quit
  // is requested), putting keys into the buffer.
  virtual void wait_until(Time deadline, KeyBuffer& keys) = 0;
  // Handles the events already queued, without waiting.
  virtual void poll(KeyBuffer& keys) = 0;
  // Blocks until the buffer holds a key.
  virtual void wait_key(KeyBuffer& keys) = 0;

  // The signal that asked for the quit (SIGINT, SIGTERM, SIGHUP, SIGQUIT), 0 when none
  // has come. One that comes while the device closes counts too: the program's
  // ordinary ending done, it ends by that signal (see signal_exit.h).
  virtual int quit_signal() const { return 0; }
};

// Makes the device the one that the services use, and routes std::cout through the
// console. Pass nullptr to detach. The device is not owned. Installing (or detaching)
// also detaches any recorder and console echo.
void install_device(Device* device);

// Console text also goes to `echo`, piece by piece (empty: only to the screen and the
// call recorder): standard output for the window program (echo_to_stdout), the
// terminal's own text for the terminal back end, the page's for the web one.
void echo_console(std::function<void(std::string_view)> echo);

// Writes console text to standard output. A terminal sees each piece at once; a pipe or
// a file gets the text when the program ends, as stdio's full buffering gives it.
void echo_to_stdout(std::string_view text);

// When standard output is a terminal and the console text echoed to it left a line
// open, ends that line, so that the shell's prompt starts on a line of its own after
// the program.
void end_terminal_line();

// Sets how long each pose stays on view from now on (a positive time).
void set_pose_time(Duration time);

// The screen as it is now (for tests and tools).
const Framebuffer& screen();

// The keyboard buffer the services read (for tools that press keys before the program
// first looks at the keyboard).
KeyBuffer& keyboard();

}  // namespace platform
