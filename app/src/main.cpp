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
#include "platform/device.h"
#include "platform/display_lost.h"
#include "platform/gif_recorder.h"
#include "platform/key_session.h"
#include "platform/output_file.h"
#include "platform/printable.h"
#include "platform/sdl_device.h"
#include "platform/signal_exit.h"
#include "platform/term_device.h"
#include "window_icon.h"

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
  if (!options.play.empty()) {
    std::string problem;
    if (!platform::read_keys_file(options.play, played, problem)) {
      std::fprintf(stderr, "stickwalk: --play %s%s\n", options.play == "-" ? "-: " : "",
                   problem.c_str());
      return 2;
    }
  }
  // Standard output may be a pipe whose reader has gone (`stickwalk | true`): the menu
  // is then simply not delivered, and the program still ends through its ordinary
  // path rather than by the signal at its final flush.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }

  // The back end: a window, or the terminal.
  std::optional<platform::SdlDevice> window_device;
  std::optional<platform::TermDevice> terminal_device;
  platform::Device* back_end = nullptr;
  if (options.terminal) {
    std::string reason;
    if (!platform::TermDevice::usable(reason)) {
      std::fprintf(stderr, "stickwalk: %s\n", reason.c_str());
      return 2;
    }
    back_end = &terminal_device.emplace();
  } else {
    platform::WindowOptions window;
    window.scale = options.scale;
    window.fit = options.fit;
    window.fullscreen = options.fullscreen;
    window_device.emplace(window);
    window_device->set_icon(window_icon::pixels, window_icon::size);
    back_end = &*window_device;
  }

  // A recording sits above the back end: its file is made before the window opens, so
  // a path that cannot be written stops the program first.
  platform::GifRecorder recorder(*back_end, platform::GifRecorder::Clock::real);
  platform::Device* device = back_end;
  bool recording_lost = false;
  // "-" is standard output, as for other tools: `stickwalk --record - | ...`.
  const bool record_to_stdout = options.record == "-";
  // What a recording's error line begins with: the option, and "-" where the error
  // names standard output rather than the path given.
  const std::string record_named = record_to_stdout ? "--record -: " : "--record ";
  if (!options.record.empty()) {
    std::string error;
    const bool started = record_to_stdout
                             ? recorder.start_through(STDOUT_FILENO, "standard output", error)
                             : recorder.start(options.record, error);
    if (!started) {
      std::fprintf(stderr, "stickwalk: %s%s\n", record_named.c_str(), error.c_str());
      return 2;
    }
    recorder.on_failure([&](const std::string& line) {
      std::fprintf(stderr, "stickwalk: %s%s; recording stopped\n", record_named.c_str(),
                   line.c_str());
      recording_lost = true;
    });
    device = &recorder;
  }
  // Playing and saving sit above the recording, where the program's own calls come in:
  // the saver sees the played keys and the typed ones alike.
  platform::KeyPlayer player(*device, played);
  if (!options.play.empty()) device = &player;
  platform::KeySaver saver(*device);
  platform::OutputFile keys_file;
  // "-" is standard output here too, which then carries the keys alone.
  const bool keys_to_stdout = options.save_keys == "-";
  const std::string keys_named = keys_to_stdout ? "--save-keys -: " : "--save-keys ";
  if (!options.save_keys.empty()) {
    std::string error;
    const bool opened =
        keys_to_stdout
            ? keys_file.open_through(STDOUT_FILENO, "standard output", error)
            : keys_file.open(options.save_keys, error, platform::OutputFile::Taken::next_free);
    // The header goes out at once, as a recording's does, so that a file that takes no
    // bytes (/dev/full) is refused now rather than at the end.
    if (opened && !keys_file.through_descriptor()) {
      keys_file.write(std::string(platform::keys_header) + "\n");
    }
    if (!opened || !keys_file.error().empty()) {
      std::fprintf(stderr, "stickwalk: %s%s\n", keys_named.c_str(),
                   (opened ? keys_file.error() : error).c_str());
      return 2;
    }
    device = &saver;
  }
  // Two outputs in one place would write through each other, or the one saved last
  // would take the place of the other.
  if (recorder.file() != nullptr && keys_file.is_open() &&
      recorder.file()->same_destination(keys_file)) {
    std::fprintf(stderr, "stickwalk: --record %s and --save-keys %s would write the same file\n",
                 platform::printable_path(options.record).c_str(),
                 platform::printable_path(options.save_keys).c_str());
    return 2;
  }
  // What is still to be written of the keys file: all of it, or all after the header.
  const auto keys_text = [&] {
    const std::string text = saver.text();
    return keys_file.through_descriptor() ? text : text.substr(platform::keys_header.size() + 1);
  };
  const bool on_stdout =
      (recorder.file() != nullptr && recorder.file()->writes_to(STDOUT_FILENO)) ||
      (keys_file.is_open() && keys_file.writes_to(STDOUT_FILENO));
  if (window_device) {
    // The X server going away ends the program at once: the recording and the keys so
    // far are completed and kept, as a session's end would keep them.
    platform::on_display_lost([&](const std::string& display) {
      std::string line =
          "lost the connection to the display '" + platform::printable(display) + "'";
      if (recorder.active()) {
        std::string error;
        if (!recorder.finish(error)) {
          line += "; recording not saved: " + record_named + error;
        } else if (record_to_stdout) {
          line += "; the recording so far is written to standard output";
        } else {
          line +=
              "; the recording so far is saved as " + platform::printable_path(recorder.saved_as());
        }
      }
      if (keys_file.is_open()) {
        std::string error;
        keys_file.write(keys_text());
        if (!keys_file.commit(error)) {
          line += "; keys not saved: " + keys_named + error;
        } else if (keys_to_stdout) {
          line += "; the keys so far are written to standard output";
        } else {
          line +=
              "; the keys so far are saved as " + platform::printable_path(keys_file.saved_as());
        }
      }
      std::fprintf(stderr, "stickwalk: %s\n", line.c_str());
    });
  }

  platform::install_device(device);
  if (terminal_device) {
    // Console text becomes part of the terminal's picture; nothing is written raw.
    platform::echo_console([&](std::string_view text) { terminal_device->write_text(text); });
  } else if (!on_stdout) {
    // Standard output that carries the recording or the keys carries nothing else.
    platform::echo_console(platform::echo_to_stdout);
  }
  platform::set_pose_time(std::chrono::milliseconds(options.pose_ms));
  int status = app::run();
  platform::install_device(nullptr);
  platform::end_terminal_line();
  if (!options.record.empty() && !recording_lost) {
    std::string error;
    if (!recorder.finish(error)) {
      std::fprintf(stderr, "stickwalk: %s%s; recording not saved\n", record_named.c_str(),
                   error.c_str());
      recording_lost = true;
    } else if (!record_to_stdout && recorder.saved_as() != options.record) {
      std::fprintf(stderr, "stickwalk: --record %s was taken meanwhile; recording saved as %s\n",
                   platform::printable_path(options.record).c_str(),
                   platform::printable_path(recorder.saved_as()).c_str());
    }
  }
  if (!options.save_keys.empty()) {
    std::string error;
    keys_file.write(keys_text());
    if (!keys_file.commit(error)) {
      std::fprintf(stderr, "stickwalk: %s%s; keys not saved\n", keys_named.c_str(), error.c_str());
      recording_lost = true;
    } else if (!keys_to_stdout && keys_file.saved_as() != options.save_keys) {
      std::fprintf(stderr, "stickwalk: --save-keys %s was taken meanwhile; keys saved as %s\n",
                   platform::printable_path(options.save_keys).c_str(),
                   platform::printable_path(keys_file.saved_as()).c_str());
    }
  }
  // The session ran, but the recording asked for is not there.
  if (recording_lost && status == 0) status = 1;
  // A quit signal asked for this ending. Now that it is complete (the menu written, the
  // recording saved, the terminal given back), the program ends by that signal, so that
  // the shell sees it stopped: `while :; do stickwalk; done` ends at Ctrl+C.
  if (const int sig = back_end->quit_signal(); sig != 0) {
    back_end->close();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_by_signal(sig);
  }
  return status;
}
