// SDL's last error as a one-line reason.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/printable.h"

namespace platform {

// Escaped as every other line's text from outside: SDL's may quote a name or a path.
inline std::string sdl_error() {
  const char* text = SDL_GetError();
  return *text == '\0' ? "unknown SDL error" : printable_path(text);
}

}  // namespace platform
