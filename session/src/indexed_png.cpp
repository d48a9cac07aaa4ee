#include "session/indexed_png.h"

#include "session/crc32.h"

namespace platform {

namespace {

void append_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk: its length, type and data, then the CRC of the type and the data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out += type;
  out += data;
  append_u32(out, crc32(std::string_view(out).substr(from)));
}

}  // namespace

void png_rows(const Framebuffer& frame, std::uint8_t* out) {
  for (int y = 0; y < Framebuffer::height; ++y) {
    *out++ = 0;
    for (int x = 0; x < Framebuffer::width; x += 2) {
      *out++ =
          static_cast<std::uint8_t>(((frame.at(x, y) & 0x0F) << 4) | (frame.at(x + 1, y) & 0x0F));
    }
  }
}

std::string indexed_png(std::string_view deflated) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.reserve(8 + 25 + 60 + 12 + deflated.size() + 12);
  std::string header;
  append_u32(header, Framebuffer::width);
  append_u32(header, Framebuffer::height);
  // 4 bits a pixel, colour type 3 (indexed), deflate, adaptive filters, no interlace.
  header += std::string_view("\x04\x03\x00\x00\x00", 5);
  append_chunk(out, "IHDR", header);
  std::string colours;
  for (const Rgb& c : palette) {
    colours += static_cast<char>(c.r);
    colours += static_cast<char>(c.g);
    colours += static_cast<char>(c.b);
  }
  append_chunk(out, "PLTE", colours);
  append_chunk(out, "IDAT", deflated);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace platform
