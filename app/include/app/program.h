// The program's whole life: start-up, the key loop and quitting. The caller installs
// a platform device first (a window, or the trace); nothing here knows which.
#pragma once

namespace app {

// The menu, as the two pieces the program writes to standard output.
inline constexpr const char* menu_first =
    "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away";
inline constexpr const char* menu_second = "\t(N) Move Nearer";

// Runs the program until a key that is no command; returns the exit status (0).
int run();

}  // namespace app
