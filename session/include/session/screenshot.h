// Screenshots: the 640x480 screen as a palette PNG in the user's pictures folder.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"

namespace platform {

// The pictures folder as the user's directory settings give it, from these values:
// `env` is $XDG_PICTURES_DIR, `user_dirs` the text of user-dirs.dirs (none when it
// cannot be read), `home` is $HOME. The variable wins, then the file's
// XDG_PICTURES_DIR ("$HOME/..." or an absolute path, quoted as the file writes it).
// Relative values are ignored. `configured` says that one of those two gave the
// folder (it is then made when missing); otherwise the folder is $HOME, or empty when
// that is not set either.
struct PicturesDir {
  std::string path;
  bool configured = false;
  friend bool operator==(const PicturesDir&, const PicturesDir&) = default;
};
PicturesDir pictures_dir(const char* env, std::optional<std::string_view> user_dirs,
                         const char* home);

// Where user-dirs.dirs is: in $XDG_CONFIG_HOME when that is an absolute path, else in
// $HOME/.config; empty when neither is known.
std::string user_dirs_file(const char* xdg_config_home, const char* home);

// Makes the folder and any missing parent, each new one readable by its owner alone,
// as `mkdir -p -m 700` would. True when the folder is there afterwards; otherwise
// false with a one-line reason.
bool make_folders(const std::string& path, std::string& error);

// "stickwalk-YYYYMMDD-HHMMSS.png" for the local time `t`; from the second of a second
// on, "-2", "-3", ... before the ".png".
std::string screenshot_name(const std::tm& t, int n);

// Saves the frame in the pictures folder under the first of those names not taken.
// True with `result` the path written; false with `result` a one-line error.
bool save_screenshot(const Framebuffer& frame, std::string& result);

}  // namespace platform
