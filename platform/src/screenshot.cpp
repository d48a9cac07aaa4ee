/*
 * Saves the framebuffer as a PNG in the user's pictures folder, named after the local time. The
 * folder and the time are fixed once, then numbered names are tried until one is free and the
 * write succeeds. The result string carries the path on success and the reason on failure.
 */
#include "platform/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/printable.h"
#include "platform/trace.h"

namespace platform {

std::string pictures_dir(const char* xdg_pictures_dir, const char* home) {
  // A variable set to an empty string counts as unset, so the search moves on to the next.
  for (const char* dir : {xdg_pictures_dir, home}) {
    if (dir != nullptr && *dir != '\0') return dir;
  }
  return {};
}

std::string screenshot_name(const std::tm& t, int n) {
  char suffix[16] = "";
  if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
  char name[64];
  std::snprintf(name, sizeof name, "stickwalk-%04d%02d%02d-%02d%02d%02d%s.png", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix);
  return name;
}

bool save_screenshot(const Framebuffer& frame, std::string& result) {
  std::string dir = pictures_dir(std::getenv("XDG_PICTURES_DIR"), std::getenv("HOME"));
  if (dir.empty()) {
    result = "no folder for pictures: neither XDG_PICTURES_DIR nor HOME is set";
    return false;
  }
  if (dir.back() != '/') dir += '/';
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A name is taken when something is there already, or when something appeared there
  // while the picture was written (the file is never put over it then).
  struct stat st {};
  for (int n = 1; n < 1000; ++n) {
    const std::string path = dir + screenshot_name(local, n);
    // lstat does not follow links, so even a dangling symbolic link makes the name taken.
    if (::lstat(path.c_str(), &st) == 0) continue;
    std::string error;
    if (write_png(frame, path, error)) {
      result = path;
      return true;
    }
    // With nothing at the path, the failure is a real one that another number would not cure.
    if (::lstat(path.c_str(), &st) != 0) {
      result = error;
      return false;
    }
  }
  result = printable(dir) + ": every name for this second is taken";
  return false;
}

}  // namespace platform
