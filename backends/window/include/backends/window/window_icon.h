// The icon the program's window shows, made at build time by stickwalk-icons.
#pragma once

#include <cstdint>

namespace window_icon {

inline constexpr int size = 64;
// size×size straight RGBA, rows top down.
extern const std::uint8_t pixels[size * size * 4];

}  // namespace window_icon
