/*
 * Computes, in integers and without any state, how big a window the fixed-size screen gets and
 * where its picture sits in an output. The picture is either stretched at its own aspect or
 * enlarged by a whole factor, and the whole-factor paths fall back to stretching when not even one
 * full copy fits.
 */
#include "platform/screen_fit.h"

#include <algorithm>

#include "platform/framebuffer.h"

namespace platform::screen_fit {

namespace {
constexpr int sw = Framebuffer::width;
constexpr int sh = Framebuffer::height;
}  // namespace

int window_scale(int area_w, int area_h) {
  return std::max(1, std::min(area_w / sw, area_h / sh));
}

namespace {

// The largest size of the screen's aspect within w x h.
Size largest_within(int w, int h) {
  // Cross-multiplying compares the two aspects without rounding; when width is the tighter limit,
  // height follows from it.
  if (static_cast<long>(w) * sh <= static_cast<long>(h) * sw) return {w, std::max(1, w * sh / sw)};
  return {std::max(1, h * sw / sh), h};
}

}  // namespace

Rect fill(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
  const Size s = largest_within(out_w, out_h);
  return {(out_w - s.w) / 2, (out_h - s.h) / 2, s.w, s.h};
}

bool fills(Scaling scaling, int out_w, int out_h) {
  switch (scaling) {
    case Scaling::whole:
      return false;
    case Scaling::fill:
      return true;
    case Scaling::automatic:
      break;
  }
  if (out_w < sw || out_h < sh) return true;
  // Only height counts: at 1.5 screens high and scale 1, the unused 0.5 times 4 exceeds 1.5, so it
  // fills; at 1.25 it does not.
  const long unused = out_h - static_cast<long>(sh) * window_scale(out_w, out_h);
  return unused * 4 > out_h;
}

Size window_size(int scale, Scaling scaling, int area_w, int area_h, Frame frame) {
  if (scale > 0) return {sw * scale, sh * scale};
  if (area_w <= 0 || area_h <= 0) return {sw, sh};
  const int room_w = std::max(1, area_w - frame.left - frame.right);
  const int room_h = std::max(1, area_h - frame.top - frame.bottom);
  // Unlike window_scale this may be 0, which the next test needs.
  const int whole = std::min(room_w / sw, room_h / sh);
  if (scaling == Scaling::fill || whole < 1) return largest_within(room_w, room_h);
  return {sw * whole, sh * whole};
}

Point window_corner(Size size, Frame frame, Rect area) {
  const int outer_w = size.w + frame.left + frame.right;
  const int outer_h = size.h + frame.top + frame.bottom;
  // An oversized window starts at the area's top left corner, keeping its title side reachable.
  return {area.x + std::max(0, (area.w - outer_w) / 2),
          area.y + std::max(0, (area.h - outer_h) / 2)};
}

Rect place(int out_w, int out_h) {
  const int scale = std::min(out_w / sw, out_h / sh);
  if (out_w <= 0 || out_h <= 0 || scale < 1) return fill(out_w, out_h);
  const int w = sw * scale, h = sh * scale;
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace platform::screen_fit
