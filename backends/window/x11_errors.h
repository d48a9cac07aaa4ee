// The X protocol errors that the window device must survive.
//
// SDL 2.26 wakes its own event wait by sending a ClientMessage to the window over a
// second X connection. When the wait is woken by the key that quits the program, that
// message can still be queued in the server when the window is destroyed over the first
// connection, and the server answers it with BadWindow. The answer is read when SDL
// closes the second connection, and Xlib's default handler prints it and ends the
// process with status 1, after a clean quit. The error means nothing (the message was
// only a wake-up), so it is dropped.
//
// Another client may destroy the window (as `xdotool windowclose` does). Every request
// SDL then makes on it draws BadWindow or BadDrawable, and Xlib's default handler would
// end the program with status 1 and a six-line report. Those errors are dropped too,
// and noted, so that the device can take the window's loss as a request to quit.
//
// Every other error goes to the handler that was in place before, as it did.
#pragma once

namespace platform::x11_errors {

// What an X error is taken for.
enum class Verdict { ignore, window_gone, pass_on };

// BadWindow answering a SendEvent is the stale wake-up; BadWindow or BadDrawable about
// `window` (the watched window, 0 for none) says that it is gone; everything else is
// passed on.
Verdict judge(int error_code, int request_code, unsigned long resource, unsigned long window);

// Puts the tolerant handler in place, in front of the one there now. Call it before SDL
// starts its X11 video driver: SDL keeps the handler it finds and puts it back before
// closing its connections, which is when the error arrives. Harmless when the program
// never uses X11.
void install();

// Sets the window whose errors mean it is gone (0: none), and clears window_gone().
void watch(unsigned long window);
// An error has said that the watched window no longer exists.
bool window_gone();

}  // namespace platform::x11_errors
