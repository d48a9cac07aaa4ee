// Screenshots: the 640x480 screen as a palette PNG in the user's pictures folder.
#pragma once

#include <ctime>
#include <string>

#include "platform/framebuffer.h"

namespace platform {

// The folder screenshots go to: $XDG_PICTURES_DIR, else $HOME (the values given);
// empty when neither is set.
std::string pictures_dir(const char* xdg_pictures_dir, const char* home);

// "stickwalk-YYYYMMDD-HHMMSS.png" for the local time `t`; from the second of a second
// on, "-2", "-3", ... before the ".png".
std::string screenshot_name(const std::tm& t, int n);

// Saves the frame in the pictures folder under the first of those names not taken.
// True with `result` the path written; false with `result` a one-line error.
bool save_screenshot(const Framebuffer& frame, std::string& result);

}  // namespace platform
