// RGB images for the end-to-end tests: window dumps in the XWD format, PNG files, and
// the step from a window's pixels back to the 640x480 screen they show.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace e2e {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}

  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
  std::uint8_t* at(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  bool operator==(const Image&) const = default;
};

// Where the dumped window is on the screen and how large it is. xwd dumps only the
// part that lies on the screen, so the image can be smaller than the window.
struct DumpGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
};

// Decodes a window dump as xwd writes it (Z format, any byte order; true, direct or
// colour-mapped visuals). Throws std::runtime_error on a dump it cannot read.
Image parse_xwd(std::span<const std::uint8_t> data, DumpGeometry* geometry = nullptr);

// Reads any PNG as RGB. Throws std::runtime_error on failure.
Image read_png(const std::string& path);
// Writes an RGB PNG. Throws std::runtime_error on failure.
void write_png(const Image& image, const std::string& path);

// Where a width x height screen sits inside a window scaled by a whole number and
// centred, with black bars on two sides when the shapes differ.
struct Placement {
  int scale = 0;
  int left = 0;
  int top = 0;
};
// The largest whole scale at which the screen fits the window (0 when it does not).
Placement place(int window_width, int window_height, int width, int height);

// The screen that a window shows: each screen pixel must cover a uniform
// scale x scale block and the bars must be black. On failure returns an empty image
// and says why in `why`.
Image unscale(const Image& window, int width, int height, std::string& why);

// A short account of how two images of the same size differ: the count of differing
// pixels and the rectangle around them. Empty when they are equal.
std::string describe_difference(const Image& actual, const Image& expected);

}  // namespace e2e
