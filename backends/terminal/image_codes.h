// Pictures of palette colours as the terminal image formats carry them: sixels, and
// kitty graphics (RGB, zlib-compressed, in base64 chunks). Each call appends one whole
// image to `out`; the buffers they work in are kept and reused, so that a frame
// allocates nothing once the first has been sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::term {

// A w x h picture of palette indices (0-15), row by row, `stride` bytes a row.
struct Indexed {
  const std::uint8_t* pixels = nullptr;
  int w = 0, h = 0, stride = 0;
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                  static_cast<std::size_t>(x)];
  }
};

class SixelEncoder {
 public:
  // A DCS sixel string for the picture, its size declared in the raster attributes and
  // every pixel painted (black too), so that it replaces whatever was under it. A
  // height that is not a multiple of 6 leaves the last band's lower rows unpainted.
  void append(const Indexed& picture, std::string& out);

 private:
  std::vector<std::uint8_t> masks_;  // one band: 16 colours x width sixel bits
};

class KittyEncoder {
 public:
  KittyEncoder();
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  // A kitty graphics "transmit and show" of the picture as image `id`, shown over
  // `cols` x `rows` cells from the cursor, which stays where it is; the terminal is
  // asked not to answer. An image sent with an id already shown replaces it.
  void append(const Indexed& picture, unsigned id, int cols, int rows, std::string& out);

 private:
  struct Zlib;
  std::unique_ptr<Zlib> zlib_;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint8_t> packed_;
};

}  // namespace platform::term
