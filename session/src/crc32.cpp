#include "session/crc32.h"

namespace platform {

// A bit at a time: a PNG of a frame is a few kilobytes, a link at most a megabyte, and a
// table would cost the page a kilobyte that does not compress.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    c ^= static_cast<unsigned char>(byte);
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

}  // namespace platform
