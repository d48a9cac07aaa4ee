// The stickwalk command line.
#pragma once

#include <string>

namespace app {

// What the command line asks for.
struct Options {
  // Draw in the terminal the program runs in instead of a window (with none of the
  // window's options, which would have nothing to act on).
  bool terminal = false;
  bool fullscreen = false;
  // The window's scale when it opens, 1-16; 0: as the screen's size calls for (see
  // platform::WindowOptions).
  int scale = 0;
  // The picture fills the window, scaled smoothly (aspect kept), instead of by whole
  // numbers.
  bool fit = false;
  // How long each pose is on view.
  int pose_ms = 100;
  // Record the session as an animated GIF there (empty: no recording; "-": standard
  // output).
  std::string record;
  // Save the session's keys as a keys file there (empty: not saved).
  std::string save_keys;
  // Play the keys file there ("-": standard input) before the person's own keys.
  std::string play;
};

// The outcome of reading a command line.
struct CommandLine {
  enum class Action { run, help, version, error };
  Action action = Action::run;
  Options options;
  // For an error: the one line that names the problem (without the program's name).
  std::string error;
};

// Reads stickwalk's arguments (argv[0] is the program's name). Reads nothing else and
// opens nothing.
CommandLine parse_command_line(int argc, char** argv);

// The --help text.
extern const char* const usage;

// "stickwalk 1.0.0".
std::string version_line(const char* program);

}  // namespace app
