/*
 * Stateless integer arithmetic: window_size picks an opening size, using window_scale when no
 * positive scale is given, and place centres the picture in an output.
 */
#include "screen_fit.h"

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

Size window_size(int scale, bool fit, int area_w, int area_h) {
  if (fit && area_w > 0 && area_h > 0) {
    // Cross-multiplying compares the aspects without losing a fraction: 1000x900 gives 480000 <=
    // 576000, so width limits and the result is 1000x750.
    if (static_cast<long>(area_w) * sh <= static_cast<long>(area_h) * sw) {
      return {area_w, std::max(1, area_w * sh / sw)};
    }
    return {std::max(1, area_h * sw / sh), area_h};
  }
  if (scale <= 0) scale = window_scale(area_w, area_h);
  return {sw * scale, sh * scale};
}

Rect place(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
  int w = 0, h = 0;
  // This is 0 when either side is too short, which selects the shrinking branches; 1920x1080 gives
  // min(3, 2) = 2, so 1280x960 at (320, 60).
  const int scale = std::min(out_w / sw, out_h / sh);
  if (scale >= 1) {
    w = sw * scale;
    h = sh * scale;
  } else if (static_cast<long>(out_w) * sh <= static_cast<long>(out_h) * sw) {
    w = out_w;  // narrower than 4:3: full width, bars above and below
    h = std::max(1, out_w * sh / sw);
  } else {
    h = out_h;
    w = std::max(1, out_h * sw / sh);
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace platform::screen_fit
