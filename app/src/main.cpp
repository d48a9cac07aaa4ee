// stickwalk in a window.
#include <cstdio>

#include "app/options.h"
#include "app/program.h"
#include "platform/device.h"
#include "platform/sdl_device.h"
#include "window_icon.h"

int main(int argc, char** argv) {
  const app::CommandLine command = app::parse_command_line(argc, argv);
  switch (command.action) {
    case app::CommandLine::Action::help:
      std::fputs(app::usage, stdout);
      return 0;
    case app::CommandLine::Action::version:
      std::printf("%s\n", app::version_line("stickwalk").c_str());
      return 0;
    case app::CommandLine::Action::error:
      std::fprintf(stderr, "stickwalk: %s\nTry 'stickwalk --help'.\n", command.error.c_str());
      return 2;
    case app::CommandLine::Action::run:
      break;
  }
  const app::Options& options = command.options;

  platform::WindowOptions window;
  window.scale = options.scale;
  window.fit = options.fit;
  window.fullscreen = options.fullscreen;
  platform::SdlDevice device(window);
  device.set_icon(window_icon::pixels, window_icon::size);
  platform::install_device(&device);
  platform::set_pose_time(std::chrono::milliseconds(options.pose_ms));
  const int status = app::run();
  platform::install_device(nullptr);
  platform::end_terminal_line();
  return status;
}
