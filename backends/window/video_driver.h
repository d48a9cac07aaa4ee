// Which of SDL's video drivers may open the window. SDL falls back to drivers that
// draw into memory and show nothing ("offscreen", "dummy", and "evdev", a dummy that
// reads the input devices); a program that runs there without being asked to would
// sit invisible, waiting for keys nobody can type. So those are used only when the
// user names one in SDL_VIDEODRIVER.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::video_driver {

bool shows_nothing(std::string_view name);

// Whether a Wayland connection can be tried at all, from the variables the Wayland
// client library reads (nullptr when unset). Without a socket to hand, a runtime
// directory or an absolute display path, the library only prints a complaint.
bool wayland_possible(const char* wayland_socket, const char* wayland_display,
                      const char* xdg_runtime_dir);

// The drivers to try, in SDL's order of preference, when the user chose none.
std::vector<std::string> candidates(const std::vector<std::string>& available,
                                    bool wayland_possible);

// Whether SDL_VIDEODRIVER's `value` names one of the `available` drivers (SDL takes
// a list separated by commas, and compares names without regard to case).
bool names_one_of(std::string_view value, const std::vector<std::string>& available);

// Why `driver` did not start, as a user can act on it. SDL says no more than "NAME not
// available" when its X or Wayland driver cannot reach a display server; those two
// then name the display they were pointed at (`display` and `wayland_display` are the
// variables' values, nullptr when unset). Any other reason is SDL's own. What the
// libraries wrote to standard error meanwhile (`said`: Xlib writes there why a server
// refused the connection) follows as the cause, its lines joined, blank ones left out.
std::string failure(std::string_view driver, const std::string& sdl_error, const char* display,
                    const char* wayland_display, std::string_view said = {});

}  // namespace platform::video_driver
