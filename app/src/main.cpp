// stickwalk in a window, or with --terminal in the terminal it runs in.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/cli.h"
#include "app/options.h"
#include "app/program.h"
#include "backends/terminal/term_device.h"
#include "backends/window/display_lost.h"
#include "backends/window/sdl_device.h"
#include "backends/window/window_icon.h"
#include "platform/device.h"
#include "session/gif_recorder.h"
#include "session/key_session.h"
#include "session/keys_file.h"
#include "session/session_outputs.h"
#include "session/signal_exit.h"

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "stickwalk: %s\n", line.c_str());
}

// Standard output may be a pipe whose reader has gone (`stickwalk | true`): the menu is
// then simply not delivered, and the program still ends through its ordinary path
// rather than by the signal at its final flush.
void ignore_broken_pipes() {
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace

int main(int argc, char** argv) {
  app::cli::hold_standard_streams();
  app::cli::use_locale();
  const app::CommandLine command = app::parse_command_line(argc, argv);
  switch (command.action) {
    case app::CommandLine::Action::help:
      return app::cli::write_text(stdout, app::usage, "stickwalk", stderr);
    case app::CommandLine::Action::version:
      return app::cli::write_text(stdout, app::version_line("stickwalk") + "\n", "stickwalk",
                                  stderr);
    case app::CommandLine::Action::error:
      std::fprintf(stderr, "stickwalk: %s\nTry 'stickwalk --help'.\n", command.error.c_str());
      return 2;
    case app::CommandLine::Action::run:
      break;
  }
  const app::Options& options = command.options;
  // A session to play is read, and is refused when malformed, before anything opens.
  std::vector<platform::ScriptKey> played;
  if (std::string problem;
      !options.play.empty() && !platform::read_keys_file(options.play, played, problem)) {
    say("--play " + std::string(options.play == "-" ? "-: " : "") + problem);
    return 2;
  }
  ignore_broken_pipes();

  // The back end: a window, or the terminal.
  std::optional<platform::SdlDevice> window_device;
  std::optional<platform::TermDevice> terminal_device;
  platform::Device* back_end = nullptr;
  if (std::string reason; options.terminal && !platform::TermDevice::usable(reason)) {
    say(reason);
    return 2;
  } else if (options.terminal) {
    back_end = &terminal_device.emplace();
  } else {
    back_end = &window_device.emplace(platform::WindowOptions{
        .scale = options.scale, .fit = options.fit, .fullscreen = options.fullscreen});
    window_device->set_icon(window_icon::pixels, window_icon::size);
  }

  // The layers above it, each passing the program's calls on: the played keys, the
  // recording (which sees the played quit as a typed one), the saved keys (which sees
  // the played keys and the typed ones alike).
  platform::Device* device = back_end;
  platform::KeyPlayer player(*device, played);
  if (!options.play.empty()) device = &player;
  platform::GifRecorder recorder(*device, platform::GifRecorder::Clock::real);
  if (!options.record.empty()) device = &recorder;
  platform::KeySaver saver(*device);
  if (!options.save_keys.empty()) device = &saver;

  // The session's outputs, made before the window opens, so that a path that cannot be
  // written stops the program first.
  platform::SessionOutputs outputs(say);
  platform::RecordingFile recording(recorder);
  platform::KeysFile keys_file(saver);
  if (!options.record.empty()) outputs.add(recording, {"--record", "recording"}, options.record);
  if (!options.save_keys.empty())
    outputs.add(keys_file, {"--save-keys", "keys", true}, options.save_keys);
  if (std::string line; !outputs.open(line)) {
    say(line);
    return 2;
  }
  // A display that goes away, or stops answering, leaves them complete, and says where.
  if (window_device) {
    window_device->on_cut_short(
        [&](auto deadline) { return outputs.complete_cut_short(deadline); });
  }

  platform::install_device(device);
  if (terminal_device) {
    // Console text becomes part of the terminal's picture; nothing is written raw.
    platform::echo_console([&](std::string_view text) { terminal_device->write_text(text); });
  } else if (!outputs.writes_to(STDOUT_FILENO)) {
    // Standard output that carries the recording or the keys carries nothing else.
    platform::echo_console(platform::echo_to_stdout);
  }
  platform::set_pose_time(std::chrono::milliseconds(options.pose_ms));
  int status = app::run();
  platform::install_device(nullptr);
  platform::end_terminal_line();
  for (const std::string& line : outputs.complete()) say(line);
  // The session ran, but an output asked for is not there.
  if (!outputs.all_kept() && status == 0) status = 1;
  // A quit signal asked for this ending. Now that it is complete (the menu written, the
  // outputs saved, the terminal given back), the program ends by that signal, so that
  // the shell sees it stopped: `while :; do stickwalk; done` ends at Ctrl+C.
  if (const int sig = back_end->quit_signal(); sig != 0) {
    back_end->close();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_by_signal(sig);
  }
  return status;
}
