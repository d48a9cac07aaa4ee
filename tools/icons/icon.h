// The program's icon: a picture on the screen (the standing figure, say) cropped to what
// is drawn and scaled onto a dark rounded tile, for desktops and window title bars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top down.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A size×size icon of the lit pixels of `frame`: their bounding box, its aspect kept,
// centred on a black tile with rounded corners (transparent outside them). Each icon
// pixel is the share of lit screen pixels under it, so lines thinner than a pixel fade
// instead of vanishing at random. A frame with nothing lit gives the bare tile.
RgbaImage make_icon(const Framebuffer& frame, int size);

// Writes the image as an 8-bit RGBA PNG. Returns false and sets `error` when the file
// cannot be written.
bool write_png(const RgbaImage& image, const std::string& path, std::string& error);

}  // namespace platform
