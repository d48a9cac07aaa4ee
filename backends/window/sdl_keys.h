// SDL's key events in the terms of the shared key rules (platform/keymap.h).
#pragma once

#include <SDL.h>

#include "platform/keymap.h"

namespace platform {

// Physical keys are matched by scan code, so the cursor block and the keypad are found
// whatever the layout; the character for Ctrl combinations comes from the layout.
keymap::KeyEvent key_event(const SDL_KeyboardEvent& k);

}  // namespace platform
