// Text on the graphics screen, placed the way the PC's console shows it in graphics
// mode: 8x16 character cells from the top-left corner, light grey on black.
#pragma once

#include <cstdint>
#include <string_view>

#include "font.h"
#include "platform/framebuffer.h"

namespace platform::detail {

class Console {
 public:
  static constexpr int columns = Framebuffer::width / glyph_width;  // 80
  static constexpr int rows = Framebuffer::height / glyph_height;   // 30
  static constexpr int tab_width = 8;
  static constexpr std::uint8_t ink = 7;
  static constexpr std::uint8_t paper = 0;

  explicit Console(Framebuffer& target) : fb_(target) {}

  void home() { column_ = row_ = 0; }
  // Returns a rectangle that holds every pixel the text changed.
  Rect write(std::string_view text);

  int column() const { return column_; }
  int row() const { return row_; }

 private:
  void put(unsigned char c);
  void draw_cell(unsigned char c);
  void advance();
  void new_line();
  void scroll_up();

  Framebuffer& fb_;
  Rect touched_{};
  int column_ = 0;
  int row_ = 0;
};

}  // namespace platform::detail
