#include "session/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/printable.h"
#include "session/png.h"

namespace platform {

namespace {

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

bool absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// A backslash takes the next character as it is, as inside the shell's double quotes.
std::string unescaped(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

// The value of one line's XDG_PICTURES_DIR="..." (or unquoted), with $HOME put in;
// none when the line sets something else or its value is no absolute path.
std::optional<std::string> assigned(std::string_view line, std::string_view home) {
  constexpr std::string_view name = "XDG_PICTURES_DIR";
  line = trim_left(line);
  if (!line.starts_with(name)) return std::nullopt;
  line = trim_left(line.substr(name.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = trim_left(line.substr(1));
  std::string_view raw;
  if (line.starts_with('"')) {
    std::size_t end = 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    if (end >= line.size()) return std::nullopt;  // no closing quote
    raw = line.substr(1, end - 1);
  } else {
    std::size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '#') {
      end += line[end] == '\\' ? 2 : 1;
    }
    raw = line.substr(0, std::min(end, line.size()));
  }
  std::string value;
  for (const std::string_view var : {std::string_view("$HOME"), std::string_view("${HOME}")}) {
    if (raw.starts_with(var) && (raw.size() == var.size() || raw[var.size()] == '/')) {
      if (home.empty()) return std::nullopt;
      value = home;
      raw.remove_prefix(var.size());
      break;
    }
  }
  value += unescaped(raw);
  if (!absolute(value)) return std::nullopt;
  return value;
}

}  // namespace

PicturesDir pictures_dir(const char* env, std::optional<std::string_view> user_dirs,
                         const char* home) {
  const std::string_view home_dir = set(home) ? home : "";
  if (set(env) && absolute(env)) return {env, true};
  if (user_dirs) {
    // Read as the shell it is written for would: the last assignment counts.
    std::optional<std::string> found;
    std::string_view text = *user_dirs;
    while (!text.empty()) {
      const std::size_t eol = text.find('\n');
      if (auto value = assigned(text.substr(0, eol), home_dir)) found = std::move(value);
      text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    }
    if (found) return {*found, true};
  }
  return {std::string(home_dir), false};
}

std::string user_dirs_file(const char* xdg_config_home, const char* home) {
  if (set(xdg_config_home) && absolute(xdg_config_home)) {
    return std::string(xdg_config_home) + "/user-dirs.dirs";
  }
  if (set(home)) return std::string(home) + "/.config/user-dirs.dirs";
  return {};
}

bool make_folders(const std::string& path, std::string& error) {
  // Each parent in turn, then the folder itself.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + printable_path(part) + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat st {};
  const int err = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (err != 0) error = printable_path(path) + ": " + std::strerror(err);
  return err == 0;
}

std::string screenshot_name(const std::tm& t, int n) {
  char suffix[16] = "";
  if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
  char name[64];
  std::snprintf(name, sizeof name, "stickwalk-%04d%02d%02d-%02d%02d%02d%s.png", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix);
  return name;
}

namespace {

// The pictures folder for this user, from the environment and user-dirs.dirs.
PicturesDir users_pictures_dir() {
  const char* home = std::getenv("HOME");
  std::optional<std::string> user_dirs;
  const std::string file = user_dirs_file(std::getenv("XDG_CONFIG_HOME"), home);
  if (!file.empty()) {
    std::ifstream in(file);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      user_dirs = text.str();
    }
  }
  return pictures_dir(std::getenv("XDG_PICTURES_DIR"), user_dirs, home);
}

}  // namespace

bool save_screenshot(const Framebuffer& frame, std::string& result) {
  const PicturesDir pictures = users_pictures_dir();
  std::string dir = pictures.path;
  if (dir.empty()) {
    result = "no folder for pictures: neither XDG_PICTURES_DIR nor HOME is set";
    return false;
  }
  // Desktops make the folders their settings name when they are missing.
  if (pictures.configured && !make_folders(dir, result)) return false;
  if (dir.back() != '/') dir += '/';
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A name is taken when something is there already, or when something appeared there
  // while the picture was written (the file is never put over it then).
  struct stat st {};
  for (int n = 1; n < 1000; ++n) {
    const std::string path = dir + screenshot_name(local, n);
    if (::lstat(path.c_str(), &st) == 0) continue;
    std::string error;
    if (write_png(frame, path, error)) {
      result = path;
      return true;
    }
    if (::lstat(path.c_str(), &st) != 0) {
      result = error;
      return false;
    }
  }
  result = printable_path(dir) + ": every name for this second is taken";
  return false;
}

}  // namespace platform
