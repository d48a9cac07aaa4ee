#include <png.h>

#include <cstring>

#include "platform/trace.h"

namespace platform {

bool write_png(const Framebuffer& frame, const std::string& path, std::string& error) {
  png_color colormap[palette.size()];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colormap[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  }
  // libpng's simplified writer: an indexed image with a 16-entry palette comes out as a
  // 4-bit paletted PNG, and errors come back in `message` instead of by longjmp.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = Framebuffer::width;
  image.height = Framebuffer::height;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = palette.size();
  if (png_image_write_to_file(&image, path.c_str(), 0, frame.pixels.data(), Framebuffer::width,
                              colormap) == 0) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace platform
