// A frame as a PNG of the 16 colours, put together around image data deflated
// elsewhere: the page has no zlib of its own, and its browser deflates (in the zlib
// format a PNG's image data holds) with CompressionStream. The window's screenshots and
// the replay's frames are written by libpng instead (screenshot.h, png.h); the pixels
// are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"

namespace platform {

// The image data of a 4-bit indexed PNG of a frame before it is deflated: each row a
// filter byte (0, none) and then its pixels, two a byte, the left one in the high bits.
inline constexpr std::size_t png_rows_size =
    std::size_t{Framebuffer::height} * (1 + Framebuffer::width / 2);

// Writes the rows of `frame` into `out`, which holds png_rows_size bytes.
void png_rows(const Framebuffer& frame, std::uint8_t* out);

// The PNG file: the signature, the header (640x480, 4 bits a pixel, indexed), the
// palette's 16 colours, `deflated` (png_rows in the zlib format) as the image data, and
// the end, each chunk with its CRC.
std::string indexed_png(std::string_view deflated);

}  // namespace platform
