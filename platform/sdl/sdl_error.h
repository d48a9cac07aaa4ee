// SDL's last error as a one-line reason.
#pragma once

#include <SDL.h>

#include <string>

namespace platform {

inline std::string sdl_error() {
  std::string text = SDL_GetError();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text.empty() ? "unknown SDL error" : text;
}

}  // namespace platform
