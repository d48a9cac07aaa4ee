// What the X server itself says of the window, where SDL's own record can be wrong.
#pragma once

#include <SDL.h>

namespace platform::x11_window {

// The window's size as the X server has it. After a full-screen request that nothing
// carries out (no window manager), SDL takes the window to be as large as the display
// and makes its surface that large, while the window on the screen keeps its size.
// False when the window is not an X11 window or the server does not say.
bool real_size(SDL_Window* window, int& w, int& h);

// The X11 window id, or 0 when the window is not an X11 window.
unsigned long id(SDL_Window* window);

// True when the event (an SDL_SYSWMEVENT) tells that the window with this id was
// destroyed, which only another client can have done while the window is in use.
bool destroyed(const SDL_Event& event, unsigned long window_id);

}  // namespace platform::x11_window
