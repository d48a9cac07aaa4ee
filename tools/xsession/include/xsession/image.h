// An RGB picture of a window, as a screenshot gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xsession {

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

// Where a window is on the screen and how large it is. A screenshot holds only the
// part that lies on the screen, so it can be smaller than the window.
struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
};

}  // namespace xsession
