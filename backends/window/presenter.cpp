#include "presenter.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/screen_fit.h"
#include "sdl_error.h"
#include "x11_window.h"

namespace platform {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;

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

bool Presenter::open(SDL_Window* window, std::string& reason) {
  window_ = window;
  shown_ = std::make_unique<Framebuffer>();
  // The surface is made (and painted black) before the window is shown, so the first
  // thing on view is a black screen.
  SDL_Surface* s = current_surface();
  if (s != nullptr) {
    paint_all(s);
    return true;
  }
  return open_renderer(reason);
}

// A streaming texture drawn by SDL_Renderer, for windows without a surface of 32-bit
// pixels.
bool Presenter::open_renderer(std::string& reason) {
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    reason = sdl_error();
    return false;
  }
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               screen_w, screen_h);
  if (texture_ == nullptr) {
    reason = sdl_error();
    return false;
  }
  upload(nullptr, whole_screen);
  return true;
}

// Before the window goes.
void Presenter::close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  surface_ = nullptr;  // the window's own, gone with it
  stale_ = true;
  repaint_ = false;
}

// The window's surface, or nullptr when it has none that takes 32-bit pixels. SDL
// makes a new one after the window's size changed; asking each time is cheap.
SDL_Surface* Presenter::current_surface() {
  if (renderer_ != nullptr) return nullptr;
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr || s->format->BytesPerPixel != 4) return nullptr;
  return s;
}

// Paints the whole surface: bars black, the screen from the shown frame.
bool Presenter::paint_all(SDL_Surface* s) {
  repaint_ = false;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  if (s != surface_ || s->w != surface_w_ || s->h != surface_h_ ||
      s->format->format != surface_format_) {
    surface_ = s;
    surface_w_ = s->w;
    surface_h_ = s->h;
    surface_format_ = s->format->format;
    for (std::size_t i = 0; i < surface_colours_.size(); ++i) {
      surface_colours_[i] = SDL_MapRGB(s->format, palette[i].r, palette[i].g, palette[i].b);
    }
    packing_ = {s->format->Rshift, s->format->Gshift, s->format->Bshift, s->format->Amask};
  }
  // The screen is placed for the part of the surface that the window really shows:
  // after a full-screen request that no window manager carried out, SDL's surface is as
  // large as the display while the window kept its size. Asked only when painting
  // whole (after a resize, a full-screen switch, an exposure), not for every frame.
  visible_w_ = s->w;
  visible_h_ = s->h;
  int real_w = 0, real_h = 0;
  if (x11_window::real_size(window_, real_w, real_h)) {
    visible_w_ = std::min(visible_w_, real_w);
    visible_h_ = std::min(visible_h_, real_h);
  }
  fill_ = screen_fit::fills(scaling_, visible_w_, visible_h_);
  place_ =
      fill_ ? screen_fit::fill(visible_w_, visible_h_) : screen_fit::place(visible_w_, visible_h_);
  if (smooth()) scaler_.set_place(place_);
  const blit::Target target{static_cast<std::uint32_t*>(s->pixels), s->pitch, visible_w_,
                            visible_h_};
  blit::clear_borders(place_, surface_colours_[0], target);
  convert(place_, target);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  stale_ = SDL_UpdateWindowSurface(window_) != 0;
  return !stale_;
}

void Presenter::present(const Framebuffer& frame, Rect changed) {
  const Rect area = intersected(changed, whole_screen);
  if (renderer_ != nullptr) {
    // The texture keeps what is not uploaded again.
    blit::copy(frame, area, *shown_);
    upload(&frame, area);
    show();
    return;
  }
  SDL_Surface* s = current_surface();
  if (s == nullptr) {
    stale_ = true;  // no surface for now; the frame is painted whole once there is one
    *shown_ = frame;
    return;
  }
  const bool whole = repaint_ || stale_ || s != surface_ || s->w != surface_w_ ||
                     s->h != surface_h_ || s->format->format != surface_format_;
  if (whole) {
    *shown_ = frame;
    paint_all(s);
    return;
  }
  if (area.empty()) return;
  blit::copy(frame, area, *shown_);
  const blit::Rect out = output_of(area);
  if (blit::empty(out)) return;  // a shrunk screen leaves those pixels out
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
    stale_ = true;
    return;
  }
  convert(out, {static_cast<std::uint32_t*>(s->pixels), s->pitch, visible_w_, visible_h_});
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  const SDL_Rect r{out.x, out.y, out.w, out.h};
  stale_ = SDL_UpdateWindowSurfaceRects(window_, &r, 1) != 0;
}

bool Presenter::smooth() const {
  return fill_ && (place_.w % Framebuffer::width != 0 || place_.h % Framebuffer::height != 0 ||
                   place_.w / Framebuffer::width != place_.h / Framebuffer::height);
}

Rect Presenter::output_of(Rect area) const {
  return smooth() ? smooth::output_of(area, place_) : blit::output_of(area, place_);
}

void Presenter::convert(Rect out, const blit::Target& target) {
  if (smooth()) {
    scaler_.convert(*shown_, out, packing_, target);
  } else {
    blit::convert(*shown_, place_, out, surface_colours_, target);
  }
}

void Presenter::upload(const Framebuffer* frame, Rect area) {
  if (area.empty()) return;
  const SDL_Rect r{area.x, area.y, area.w, area.h};
  void* pixels = nullptr;
  int pitch = 0;
  // The locked pixels start at the area's corner.
  if (SDL_LockTexture(texture_, &r, &pixels, &pitch) != 0) return;
  for (int y = 0; y < area.h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
    for (int x = 0; x < area.w; ++x) {
      row[x] = frame == nullptr ? colours[0] : colours[frame->at(area.x + x, area.y + y) & 0x0F];
    }
  }
  SDL_UnlockTexture(texture_);
}

void Presenter::show() {
  if (renderer_ == nullptr) {
    SDL_Surface* s = current_surface();
    if (s != nullptr) paint_all(s);
    return;
  }
  repaint_ = false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) {
    // A fill is blended by the renderer, as the smooth scale blends it; a whole scale
    // keeps every pixel a block.
    const bool fill = screen_fit::fills(scaling_, w, h);
    const screen_fit::Rect r = fill ? screen_fit::fill(w, h) : screen_fit::place(w, h);
    SDL_SetTextureScaleMode(texture_, fill ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace platform
