/*
 * Turns a Framebuffer into a PNG held in memory with libpng's simplified API, then hands the
 * finished bytes to an output file. Both public overloads meet in frame_png, which describes the
 * pixels and palette to libpng, and go on to the write_png_file overload that fits the
 * destination. The two share encode, so no image byte is written before encoding has succeeded.
 * Failures come back as false with the reason in error.
 */
#include <cstring>
#include <vector>

#include "platform/printable.h"
#include "session/output_file.h"
#include "session/png.h"
#include "session/png_file.h"

namespace platform {

namespace detail {

namespace {

bool encode(png_image& image, const void* pixels, png_int_32 stride, const void* colormap,
            const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  // This upper bound is computed from the image's size and format, so the caller must have set
  // those first.
  bytes.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = bytes.size();
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, stride, colormap) == 0) {
    error = printable_path(path) + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // size went in as the buffer's capacity and came back as the PNG's length; without this cut,
  // unused bytes would follow the picture.
  bytes.resize(size);
  return true;
}

}  // namespace

bool write_png_file(png_image& image, const void* pixels, png_int_32 stride, const void* colormap,
                    const std::string& path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!encode(image, pixels, stride, colormap, path, bytes, error)) return false;
  return write_output_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                           error);
}

bool write_png_file(png_image& image, const void* pixels, png_int_32 stride, const void* colormap,
                    const std::string& path, OutputFile& file, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!encode(image, pixels, stride, colormap, path, bytes, error)) {
    file.abandon();
    return false;
  }
  file.write(bytes.data(), bytes.size());
  return file.commit(error);
}

}  // namespace detail

namespace {

// Writes through `file` when it is given, else opens `path` itself.
bool frame_png(const Framebuffer& frame, const std::string& path, OutputFile* file,
               std::string& error) {
  png_color colormap[palette.size()];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colormap[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  }
  // An indexed image with a 16-entry palette comes out as a 4-bit paletted PNG.
  png_image image;
  // libpng reads fields such as opaque and flags as input, so they must not hold leftover stack
  // bytes.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = Framebuffer::width;
  image.height = Framebuffer::height;
  // Each pixel is one byte indexing RGB entries, so the row stride passed below equals the width.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = palette.size();
  if (file != nullptr) {
    return detail::write_png_file(image, frame.pixels.data(), Framebuffer::width, colormap, path,
                                  *file, error);
  }
  return detail::write_png_file(image, frame.pixels.data(), Framebuffer::width, colormap, path,
                                error);
}

}  // namespace

bool write_png(const Framebuffer& frame, const std::string& path, std::string& error) {
  return frame_png(frame, path, nullptr, error);
}

bool write_png(const Framebuffer& frame, const std::string& path, OutputFile& file,
               std::string& error) {
  return frame_png(frame, path, &file, error);
}

}  // namespace platform
