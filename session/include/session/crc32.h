// CRC-32 as PNG and zlib use it (ISO 3309, the reflected polynomial 0xEDB88320): the
// page's PNG chunks and the check of a Share link.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

std::uint32_t crc32(std::string_view bytes);

}  // namespace platform
