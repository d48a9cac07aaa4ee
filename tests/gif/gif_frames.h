// Reads an animated GIF back as whole screens: each frame painted over the ones before
// it (as the recorder's frames are meant to be shown), with its delay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gif_frames {

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> indices;  // palette indices, row by row
  int delay_cs = 0;
};

struct Animation {
  std::vector<std::uint8_t> palette;  // r, g, b for each entry of the global table
  bool loops = false;
  std::vector<Frame> frames;
};

// Reads the file; throws std::runtime_error when it is not a GIF giflib can read.
Animation read(const std::string& path);

// The frames with each run of equal screens made one, their delays added.
std::vector<Frame> distinct(const std::vector<Frame>& frames);

}  // namespace gif_frames
