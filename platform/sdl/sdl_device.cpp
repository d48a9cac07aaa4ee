#include "platform/sdl_device.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "blit.h"
#include "keymap.h"
#include "quit_signals.h"
#include "screen_fit.h"
#include "video_driver.h"
#include "x11_errors.h"

namespace platform {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;

// SDL's error text, kept to one line.
std::string sdl_error() {
  std::string text = SDL_GetError();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text.empty() ? "unknown SDL error" : text;
}

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

// Physical keys are matched by scan code, so the cursor block and the keypad are found
// whatever the layout; the character for Ctrl combinations comes from the layout.
keymap::Key key_of(SDL_Scancode code) {
  using K = keymap::Key;
  switch (code) {
    case SDL_SCANCODE_RETURN:
      return K::enter;
    case SDL_SCANCODE_KP_ENTER:
      return K::kp_enter;
    case SDL_SCANCODE_ESCAPE:
      return K::escape;
    case SDL_SCANCODE_BACKSPACE:
      return K::backspace;
    case SDL_SCANCODE_TAB:
      return K::tab;
    case SDL_SCANCODE_UP:
      return K::up;
    case SDL_SCANCODE_DOWN:
      return K::down;
    case SDL_SCANCODE_LEFT:
      return K::left;
    case SDL_SCANCODE_RIGHT:
      return K::right;
    case SDL_SCANCODE_HOME:
      return K::home;
    case SDL_SCANCODE_END:
      return K::end;
    case SDL_SCANCODE_PAGEUP:
      return K::page_up;
    case SDL_SCANCODE_PAGEDOWN:
      return K::page_down;
    case SDL_SCANCODE_INSERT:
      return K::insert;
    case SDL_SCANCODE_DELETE:
      return K::del;
    case SDL_SCANCODE_F1:
      return K::f1;
    case SDL_SCANCODE_F2:
      return K::f2;
    case SDL_SCANCODE_F3:
      return K::f3;
    case SDL_SCANCODE_F4:
      return K::f4;
    case SDL_SCANCODE_F5:
      return K::f5;
    case SDL_SCANCODE_F6:
      return K::f6;
    case SDL_SCANCODE_F7:
      return K::f7;
    case SDL_SCANCODE_F8:
      return K::f8;
    case SDL_SCANCODE_F9:
      return K::f9;
    case SDL_SCANCODE_F10:
      return K::f10;
    case SDL_SCANCODE_F11:
      return K::f11;
    case SDL_SCANCODE_F12:
      return K::f12;
    case SDL_SCANCODE_KP_0:
      return K::kp_0;
    case SDL_SCANCODE_KP_1:
      return K::kp_1;
    case SDL_SCANCODE_KP_2:
      return K::kp_2;
    case SDL_SCANCODE_KP_3:
      return K::kp_3;
    case SDL_SCANCODE_KP_4:
      return K::kp_4;
    case SDL_SCANCODE_KP_5:
      return K::kp_5;
    case SDL_SCANCODE_KP_6:
      return K::kp_6;
    case SDL_SCANCODE_KP_7:
      return K::kp_7;
    case SDL_SCANCODE_KP_8:
      return K::kp_8;
    case SDL_SCANCODE_KP_9:
      return K::kp_9;
    case SDL_SCANCODE_KP_PERIOD:
      return K::kp_period;
    default:
      return K::other;
  }
}

keymap::KeyEvent key_event(const SDL_KeyboardEvent& k) {
  keymap::KeyEvent e;
  e.key = key_of(k.keysym.scancode);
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

// Called on the signal thread: SDL_PushEvent may be called from any thread, and wakes
// a thread blocked in SDL_WaitEvent. It fails only when SDL's queue is full, and then
// the wait has events to return with anyway; drain() sees the signal's own flag.
void post_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// For the renderer: ARGB8888 is defined on the 32-bit value, so the packing needs no
// format query.
constexpr std::array<Uint32, 16> texture_colours() {
  std::array<Uint32, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Rgb c = palette[i];
    out[i] = 0xFF000000u | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
  }
  return out;
}
constexpr std::array<Uint32, 16> colours = texture_colours();

}  // namespace

// Frames go straight into the window's own pixels (on X11 a shared-memory image, put
// with XShmPutImage), and only the part that changed since the last frame is converted
// and sent. Where the window has no such surface, a streaming texture drawn by
// SDL_Renderer takes its place.
struct SdlDevice::Impl {
  bool sdl_started = false;
  SDL_Window* window = nullptr;
  QuitSignals signals;
  // The window needs painting again (exposed, resized, restored).
  bool repaint = false;
  // The last key press gave its code itself; text it also produces would double it.
  bool drop_text = false;

  // The frame the window shows; allocated once, at open.
  std::unique_ptr<Framebuffer> shown;

  // The window surface as last painted: its size and format decide the placement and
  // the colours, and a new surface (after a resize) is painted whole.
  SDL_Surface* surface = nullptr;
  int surface_w = 0, surface_h = 0;
  Uint32 surface_format = 0;
  screen_fit::Rect place{0, 0, 0, 0};
  blit::Colours surface_colours{};
  // Set when the window may not hold what was last painted (an update failed).
  bool stale = true;

  // The window's size before it went full screen.
  int windowed_w = 0, windowed_h = 0;

  // The fallback.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;

  bool open(std::string& reason);
  bool start_video(std::string& reason);
  bool open_window(std::string& reason);
  bool open_renderer(std::string& reason);
  void close();

  void present(const Framebuffer& frame);
  SDL_Surface* current_surface();
  bool paint_all(SDL_Surface* s);
  void upload(const Framebuffer* frame);
  void show();
  void toggle_fullscreen();
  void handle(const SDL_Event& e, KeyBuffer& keys);
  void drain(KeyBuffer& keys);
};

bool SdlDevice::Impl::open(std::string& reason) {
  if (window != nullptr) return true;
  // SIGINT and SIGTERM are taken by a thread of ours instead (see quit_signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest pixel: crisp when scaled
  // The window surface in plain memory, not a texture behind SDL's GPU renderer: the
  // frames are small, and a software GL (as under Xvfb) costs far more than the copy.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  signals.block();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    reason = sdl_error();
    close();
    return false;
  }
  sdl_started = true;
  if (!start_video(reason) || !open_window(reason)) {
    close();
    return false;
  }
  signals.start(&post_quit);
  return true;
}

bool SdlDevice::Impl::start_video(std::string& reason) {
  x11_errors::install();
  if (set(std::getenv("SDL_VIDEODRIVER"))) {
    // The user's choice, the invisible drivers included.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      reason = sdl_error();
      return false;
    }
    return true;
  }
  // Left alone, SDL would end with a driver that shows nothing; try the others one by
  // one instead, in SDL's order.
  std::vector<std::string> available;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) available.emplace_back(SDL_GetVideoDriver(i));
  const bool wayland =
      video_driver::wayland_possible(std::getenv("WAYLAND_SOCKET"), std::getenv("WAYLAND_DISPLAY"),
                                     std::getenv("XDG_RUNTIME_DIR"));
  std::string errors;
  for (const std::string& name : video_driver::candidates(available, wayland)) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char* current = SDL_GetCurrentVideoDriver();
      if (current != nullptr && !video_driver::shows_nothing(current)) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("%s shows nothing", name.c_str());
    }
    if (!errors.empty()) errors += "; ";
    errors += sdl_error();
  }
  reason = "no display to open a window on";
  if (!errors.empty()) reason += " (" + errors + ")";
  return false;
}

bool SdlDevice::Impl::open_window(std::string& reason) {
  // Sized before it is created: the window opens where SDL centres new windows, on the
  // first display, and a window resized afterwards would stay centred for its old size.
  SDL_Rect area{0, 0, screen_w, screen_h};
  SDL_GetDisplayUsableBounds(0, &area);
  const int scale = screen_fit::window_scale(area.w, area.h);
  // Hidden until it shows its first (black) frame.
  window = SDL_CreateWindow("stickwalk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            screen_w * scale, screen_h * scale,
                            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    reason = sdl_error();
    return false;
  }
  SDL_SetWindowMinimumSize(window, screen_w / 4, screen_h / 4);

  shown = std::make_unique<Framebuffer>();
  // The surface is made (and painted black) before the window is shown, so the first
  // thing on view is a black screen.
  SDL_Surface* s = current_surface();
  if (s != nullptr) {
    paint_all(s);
  } else if (!open_renderer(reason)) {
    return false;
  }
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  show();
  SDL_StartTextInput();
  return true;
}

// A streaming texture drawn by SDL_Renderer, for windows without a surface of 32-bit
// pixels.
bool SdlDevice::Impl::open_renderer(std::string& reason) {
  renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    reason = sdl_error();
    return false;
  }
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              screen_w, screen_h);
  if (texture == nullptr) {
    reason = sdl_error();
    return false;
  }
  upload(nullptr);
  return true;
}

void SdlDevice::Impl::close() {
  // No more events from the signal thread once SDL is going; the signals stay blocked
  // until it has gone, so one arriving meanwhile cannot cut the shutdown short.
  signals.stop_waiter();
  if (sdl_started) SDL_StopTextInput();
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  surface = nullptr;  // the window's own, gone with it
  stale = true;
  if (sdl_started) SDL_Quit();
  sdl_started = false;
  signals.unblock();
  repaint = false;
  drop_text = false;
}

// The window's surface, or nullptr when it has none that takes 32-bit pixels. SDL
// makes a new one after the window's size changed; asking each time is cheap.
SDL_Surface* SdlDevice::Impl::current_surface() {
  if (renderer != nullptr) return nullptr;
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (s == nullptr || s->format->BytesPerPixel != 4) return nullptr;
  return s;
}

// Paints the whole surface: bars black, the screen from the shown frame.
bool SdlDevice::Impl::paint_all(SDL_Surface* s) {
  repaint = false;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  if (s != surface || s->w != surface_w || s->h != surface_h ||
      s->format->format != surface_format) {
    surface = s;
    surface_w = s->w;
    surface_h = s->h;
    surface_format = s->format->format;
    place = screen_fit::place(s->w, s->h);
    for (std::size_t i = 0; i < surface_colours.size(); ++i) {
      surface_colours[i] = SDL_MapRGB(s->format, palette[i].r, palette[i].g, palette[i].b);
    }
  }
  const blit::Target target{static_cast<std::uint32_t*>(s->pixels), s->pitch, s->w, s->h};
  blit::clear_borders(place, surface_colours[0], target);
  blit::convert(*shown, place, place, surface_colours, target);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  stale = SDL_UpdateWindowSurface(window) != 0;
  return !stale;
}

void SdlDevice::Impl::present(const Framebuffer& frame) {
  if (renderer != nullptr) {
    upload(&frame);
    show();
    return;
  }
  SDL_Surface* s = current_surface();
  if (s == nullptr) {
    stale = true;  // no surface for now; the frame is painted whole once there is one
    *shown = frame;
    return;
  }
  const bool whole = repaint || stale || s != surface || s->w != surface_w || s->h != surface_h ||
                     s->format->format != surface_format;
  if (whole) {
    *shown = frame;
    paint_all(s);
    return;
  }
  const blit::Rect area = blit::changed(*shown, frame);
  if (blit::empty(area)) return;
  blit::copy(frame, area, *shown);
  const blit::Rect out = blit::output_of(area, place);
  if (blit::empty(out)) return;  // a shrunk screen leaves those pixels out
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
    stale = true;
    return;
  }
  blit::convert(*shown, place, out, surface_colours,
                {static_cast<std::uint32_t*>(s->pixels), s->pitch, s->w, s->h});
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  const SDL_Rect r{out.x, out.y, out.w, out.h};
  stale = SDL_UpdateWindowSurfaceRects(window, &r, 1) != 0;
}

// Copies the frame (nullptr: a black screen) into the texture through the palette.
void SdlDevice::Impl::upload(const Framebuffer* frame) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < screen_h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
    for (int x = 0; x < screen_w; ++x) {
      row[x] = frame == nullptr ? colours[0] : colours[frame->at(x, y) & 0x0F];
    }
  }
  SDL_UnlockTexture(texture);
}

void SdlDevice::Impl::show() {
  if (renderer == nullptr) {
    SDL_Surface* s = current_surface();
    if (s != nullptr) paint_all(s);
    return;
  }
  repaint = false;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) == 0) {
    const screen_fit::Rect r = screen_fit::place(w, h);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
  }
  SDL_RenderPresent(renderer);
}

void SdlDevice::Impl::toggle_fullscreen() {
  const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!full) SDL_GetWindowSize(window, &windowed_w, &windowed_h);
  if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    // The screen of the original had no pointer; a window keeps the desktop's.
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    // Without a window manager the window never grew, but SDL takes it to be as large
    // as the display until told its size again.
    if (full && windowed_w > 0) SDL_SetWindowSize(window, windowed_w, windowed_h);
  }
  repaint = true;
}

void SdlDevice::Impl::handle(const SDL_Event& e, KeyBuffer& keys) {
  switch (e.type) {
    case SDL_QUIT:
      keys.request_quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          keys.request_quit();
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          repaint = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      repaint = true;
      break;
    case SDL_KEYDOWN: {
      const keymap::Action action = keymap::on_key_down(key_event(e.key));
      drop_text = action.kind != keymap::Action::Kind::none;
      switch (action.kind) {
        case keymap::Action::Kind::character:
          keys.push_char(action.code);
          break;
        case keymap::Action::Kind::extended:
          keys.push_extended(action.code);
          break;
        case keymap::Action::Kind::fullscreen:
          toggle_fullscreen();
          break;
        case keymap::Action::Kind::none:
          break;
      }
      break;
    }
    case SDL_TEXTINPUT: {
      if (drop_text) break;
      std::string_view text(e.text.text);
      while (!text.empty()) {
        const std::uint8_t code = keymap::text_code(keymap::next_char(text));
        if (code != 0) keys.push_char(code);
      }
      break;
    }
    default:
      break;
  }
}

void SdlDevice::Impl::drain(KeyBuffer& keys) {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) handle(e, keys);
  if (signals.received()) keys.request_quit();
  if (repaint) show();
}

SdlDevice::SdlDevice() : impl_(std::make_unique<Impl>()) {}
SdlDevice::~SdlDevice() {
  impl_->close();
}

bool SdlDevice::open(std::string& reason) {
  return impl_->open(reason);
}
void SdlDevice::close() {
  impl_->close();
}

void SdlDevice::present(const Framebuffer& frame) {
  if (impl_->window != nullptr) impl_->present(frame);
}

Time SdlDevice::now() {
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

void SdlDevice::wait_until(Time deadline, KeyBuffer& keys) {
  if (impl_->window == nullptr) return;
  for (;;) {
    impl_->drain(keys);
    if (keys.quitting()) return;
    const Time left = deadline - now();
    if (left <= Time::zero()) return;
    // SDL waits in whole milliseconds. Rounding up would hold each pose up to a
    // millisecond too long, so it waits for the whole milliseconds only, and sleeps
    // the last fraction to the deadline itself (an event in that moment is handled
    // right after).
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(left).count();
    if (ms == 0) {
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)));
      continue;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<long long>(ms, INT_MAX))) != 0) {
      impl_->handle(e, keys);
    }
  }
}

void SdlDevice::poll(KeyBuffer& keys) {
  if (impl_->window != nullptr) impl_->drain(keys);
}

void SdlDevice::wait_key(KeyBuffer& keys) {
  if (impl_->window == nullptr) {
    // Nothing can ever be typed: read as a request to quit instead of blocking forever.
    keys.request_quit();
    return;
  }
  for (;;) {
    impl_->drain(keys);
    if (keys.ready() || keys.quitting()) return;
    SDL_Event e;
    if (SDL_WaitEvent(&e) == 0) {
      // The event queue itself failed; no key can arrive any more.
      keys.request_quit();
      return;
    }
    impl_->handle(e, keys);
  }
}

}  // namespace platform
