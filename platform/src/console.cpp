#include "console.h"

#include <algorithm>
#include <cstring>

namespace platform::detail {

Rect Console::write(std::string_view text) {
  touched_ = {};
  for (const char c : text) put(static_cast<unsigned char>(c));
  return touched_;
}

void Console::put(unsigned char c) {
  switch (c) {
    case '\n':  // the C runtime writes a line end as CR LF
      column_ = 0;
      new_line();
      return;
    case '\r':
      column_ = 0;
      return;
    case '\t': {
      // DOS expands a tab into spaces up to the next stop; the last stop is the line end.
      const int stop = (column_ / tab_width + 1) * tab_width;
      do {
        draw_cell(' ');
        advance();
      } while (column_ != 0 && column_ < stop);
      return;
    }
    default:
      draw_cell(c);
      advance();
  }
}

void Console::draw_cell(unsigned char c) {
  const std::uint8_t* rows_of_glyph = glyph(c);  // nullptr: an empty cell
  const int x0 = column_ * glyph_width;
  const int y0 = row_ * glyph_height;
  touched_ = united(touched_, {x0, y0, glyph_width, glyph_height});
  for (int gy = 0; gy < glyph_height; ++gy) {
    const unsigned bits = rows_of_glyph != nullptr ? rows_of_glyph[gy] : 0u;
    std::uint8_t* out = &fb_.at(x0, y0 + gy);
    for (int gx = 0; gx < glyph_width; ++gx) {
      out[gx] = (bits & (0x80u >> gx)) != 0 ? ink : paper;
    }
  }
}

// Like the BIOS, the cursor moves to the next line as soon as the last column is filled.
void Console::advance() {
  if (++column_ == columns) {
    column_ = 0;
    new_line();
  }
}

void Console::new_line() {
  if (row_ + 1 < rows) {
    ++row_;
  } else {
    scroll_up();
  }
}

// The whole screen moves up one text row, graphics included, as it does on the PC.
void Console::scroll_up() {
  constexpr std::size_t row_bytes = static_cast<std::size_t>(Framebuffer::width) * glyph_height;
  touched_ = whole_screen;
  auto& px = fb_.pixels;
  std::memmove(px.data(), px.data() + row_bytes, px.size() - row_bytes);
  std::fill(px.end() - static_cast<std::ptrdiff_t>(row_bytes), px.end(), paper);
}

}  // namespace platform::detail
