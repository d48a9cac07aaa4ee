/*
 * Filters lists of SDL driver names and words the message for one that fails to start.
 * candidates() keeps the order it is given and drops what shows_nothing() knows, and Wayland too
 * when its flag is false; names_one_of() checks a chosen value without that filter. failure() puts
 * the text from reason() before the cause from one_line(). The variables' values come in as
 * arguments, and null and empty both count as unset.
 */
#include "video_driver.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/printable.h"

namespace platform::video_driver {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter where char is signed: tolower is undefined for negative values other than
    // EOF.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

bool shows_nothing(std::string_view name) {
  constexpr std::array<std::string_view, 3> names{"offscreen", "dummy", "evdev"};
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return same_name(n, name); });
}

bool wayland_possible(const char* wayland_socket, const char* wayland_display,
                      const char* xdg_runtime_dir) {
  if (set(wayland_socket)) return true;
  // An absolute path stands alone, while a bare name such as wayland-1 needs the runtime directory
  // and so counts only through the next test.
  if (set(wayland_display) && wayland_display[0] == '/') return true;
  return set(xdg_runtime_dir) && xdg_runtime_dir[0] == '/';
}

std::vector<std::string> candidates(const std::vector<std::string>& available, bool wayland) {
  std::vector<std::string> out;
  for (const std::string& name : available) {
    if (shows_nothing(name)) continue;
    if (!wayland && same_name(name, "wayland")) continue;
    out.push_back(name);
  }
  return out;
}

bool names_one_of(std::string_view value, const std::vector<std::string>& available) {
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view name = value.substr(0, comma);
    // With "foo,X11" the first pass tests foo and cuts four characters; X11 is then the last piece
    // and matches x11.
    if (std::any_of(available.begin(), available.end(),
                    [&](const std::string& a) { return same_name(a, name); })) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

namespace {

// The lines of what a library said, blank ones left out, joined by "; ".
std::string one_line(std::string_view said) {
  std::string line;
  while (!said.empty()) {
    // The clamp turns npos into the length of the rest, so a last line without a newline is taken
    // too, and the removal below never goes past the end.
    const std::size_t end = std::min(said.find('\n'), said.size());
    std::string_view piece = said.substr(0, end);
    said.remove_prefix(std::min(end + 1, said.size()));
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())) != 0) {
      piece.remove_suffix(1);
    }
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())) != 0) {
      piece.remove_prefix(1);
    }
    if (piece.empty()) continue;
    if (!line.empty()) line += "; ";
    line += printable_path(piece);
  }
  return line;
}

std::string reason(std::string_view driver, const std::string& sdl_error, const char* display,
                   const char* wayland_display) {
  // Only this exact wording is replaced, since it gives no cause; a different SDL error is
  // returned unchanged, even for x11 and wayland.
  if (sdl_error != std::string(driver) + " not available") return sdl_error;
  if (same_name(driver, "x11")) {
    if (!set(display)) return "x11: DISPLAY is not set";
    return "cannot open display '" + printable(display) + "'";
  }
  if (same_name(driver, "wayland")) {
    // The client library's own default when the variable is unset.
    const char* name = set(wayland_display) ? wayland_display : "wayland-0";
    return "cannot connect to the Wayland display '" + printable(name) + "'";
  }
  return sdl_error;
}

}  // namespace

std::string failure(std::string_view driver, const std::string& sdl_error, const char* display,
                    const char* wayland_display, std::string_view said) {
  const std::string cause = one_line(said);
  const std::string why = reason(driver, sdl_error, display, wayland_display);
  return cause.empty() ? why : why + ": " + cause;
}

}  // namespace platform::video_driver
