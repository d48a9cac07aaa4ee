// Shows frames in the window. Frames go straight into the window's own pixels (on X11
// a shared-memory image, put with XShmPutImage), and only the part that the painter
// says changed since the last frame is converted and sent. Where the window has no such surface (a
// Wayland-native session, the KMS/DRM console), a streaming texture drawn by
// SDL_Renderer takes its place.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/blit.h"
#include "platform/framebuffer.h"
#include "smooth.h"

namespace platform {

class Presenter {
 public:
  // Paints the window's first (black) frame, before the window is shown. On failure
  // returns false and sets a one-line reason.
  bool open(SDL_Window* window, std::string& reason);
  void close();

  // Whether the screen fills the window with its aspect kept, scaled smoothly, or sits
  // at the largest whole scale that fits, or which of them the window's size calls for
  // (screen_fit::fills). Takes effect at the next painting whole.
  void set_scaling(screen_fit::Scaling scaling) { scaling_ = scaling; }

  void present(const Framebuffer& frame, Rect changed);

  // The window needs painting again (exposed, resized, restored).
  void invalidate() { repaint_ = true; }
  bool needs_repaint() const { return repaint_; }
  // Paints the whole window again from the frame last presented.
  void show();
  // The frame last presented (black before the first).
  const Framebuffer& shown() const { return *shown_; }

 private:
  SDL_Surface* current_surface();
  bool paint_all(SDL_Surface* s);
  // The screen resampled smoothly (a fill that is no whole multiple of it).
  bool smooth() const;
  Rect output_of(Rect area) const;
  void convert(Rect out, const blit::Target& target);
  bool open_renderer(std::string& reason);
  // Copies the area of the frame (nullptr: a black screen) into the texture.
  void upload(const Framebuffer* frame, Rect area);

  SDL_Window* window_ = nullptr;
  bool repaint_ = false;

  // The frame the window shows; allocated once, at open.
  std::unique_ptr<Framebuffer> shown_;

  // The window surface as last painted: its size and format decide the placement and
  // the colours, and a new surface (after a resize) is painted whole.
  SDL_Surface* surface_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  Uint32 surface_format_ = 0;
  // The part of the surface the window shows (from its top-left corner), and the
  // screen's place in it.
  int visible_w_ = 0, visible_h_ = 0;
  screen_fit::Rect place_{0, 0, 0, 0};
  blit::Colours surface_colours_{};
  smooth::Packing packing_{};
  // The smooth scale's weights, made for the place's size.
  smooth::Scaler scaler_;
  screen_fit::Scaling scaling_ = screen_fit::Scaling::whole;
  // The window as last painted whole is filled.
  bool fill_ = false;
  // Set when the window may not hold what was last painted (an update failed).
  bool stale_ = true;

  // The fallback.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace platform
