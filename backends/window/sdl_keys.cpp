#include "sdl_keys.h"

namespace platform {

// SDL's scan codes are the USB HID usages that the key table is keyed by.
static_assert(SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_TAB == 0x2B && SDL_SCANCODE_F1 == 0x3A &&
              SDL_SCANCODE_F12 == 0x45 && SDL_SCANCODE_INSERT == 0x49 && SDL_SCANCODE_UP == 0x52 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_KP_0 == 0x62 &&
              SDL_SCANCODE_KP_PERIOD == 0x63);

keymap::KeyEvent key_event(const SDL_KeyboardEvent& k) {
  keymap::KeyEvent e;
  e.key = keytable::key_of_usage(static_cast<unsigned>(k.keysym.scancode));
  const SDL_Keycode sym = k.keysym.sym;
  // Keys without a character have SDL key codes outside Unicode, marked by this bit.
  if ((sym & SDLK_SCANCODE_MASK) == 0 && sym > 0) e.ch = static_cast<char32_t>(sym);
  const unsigned mod = k.keysym.mod;
  e.shift = (mod & KMOD_SHIFT) != 0;
  e.ctrl = (mod & KMOD_CTRL) != 0;
  e.alt = (mod & KMOD_ALT) != 0;
  e.num_lock = (mod & KMOD_NUM) != 0;
  e.repeat = k.repeat != 0;
  return e;
}

}  // namespace platform
