// The console's 8x16 character cells.
#pragma once

#include <cstdint>

namespace platform::detail {

inline constexpr int glyph_width = 8;
inline constexpr int glyph_height = 16;

// The 16 rows of the glyph for a printable ASCII character (32-126), top row first,
// most significant bit leftmost; nullptr for any other byte.
const std::uint8_t* glyph(unsigned char c);

}  // namespace platform::detail
