// What the terminal shows: the 640x480 screen fitted into its cells (kitty graphics or
// sixels where the terminal has them, Unicode symbols in the palette's colours
// elsewhere), and the bytes that make the terminal show a new frame. The console's text
// rows are real characters in the top rows (8x16 glyphs would shrink to a few dots, or
// to an unreadable smear in a small image), wrapped between the menu's items on a narrow
// terminal, and the graphics below them are symbols or images; only the cells that
// changed are sent, and in pixel modes only the tiles of the picture that changed.
//
// Every braille dot, block quarter or image pixel stands for the screen pixels under its
// area, not for one point sampled from it: it shows the colour most of the drawn pixels
// there have, black only where none is drawn, so a line thinner than the area still
// shows, unbroken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image_codes.h"
#include "platform/framebuffer.h"

namespace platform::term {

enum class Pixels : std::uint8_t { symbols, sixels, kitty };
// direct: 24-bit colour; indexed_256: the 16 colours, black as the 256-colour cube's
// true black (index 16) rather than colour 0, which many themes make grey; indexed_16:
// the 16 colours alone; none: no colour codes at all.
enum class Colours : std::uint8_t { direct, indexed_256, indexed_16, none };

struct Mode {
  Pixels pixels = Pixels::symbols;
  Colours colours = Colours::indexed_16;
  // Braille patterns; without them (the Linux console's fonts have none), half and
  // whole blocks.
  bool braille = true;
  // Erasing fills the cells with the background colour set (terminfo's bce). Without it
  // an erase leaves the terminal's own background (GNU screen, tmux's and screen's
  // terminfo entries), and every cell the picture needs black is painted so.
  bool erase_fills_colour = true;
};

// The terminal's size in cells, and in pixels when it tells them (0 when not).
struct Size {
  int cols = 0, rows = 0;
  int width_px = 0, height_px = 0;
};

// Deletes every kitty image the program placed (kitty keeps images apart from the text,
// so clearing the screen leaves them), asking for no answer.
inline constexpr std::string_view kitty_delete_images = "\x1b_Ga=d,q=2\x1b\\";

// The smallest terminal that shows the menu line and the whole figure.
inline constexpr int min_cols = 40;
inline constexpr int min_rows = 12;

// Where things go, in cells.
struct Layout {
  int text_rows = 0;               // terminal rows holding console text (symbol mode)
  int first_pixel_row = 0;         // the framebuffer row at the picture's top edge
  int x = 0, y = 0, w = 0, h = 0;  // the picture
};

// Fits the screen from `first_pixel_row` down into the cells below `text_rows`, with
// the aspect kept (cells taken as twice as tall as wide unless the terminal gives its
// pixel size), centred across.
Layout fit(const Size& size, int text_rows, int first_pixel_row);

// One cell as the terminal shows it. Colours are palette-free: packed 0xRRGGBB in direct
// mode, 0-15 in indexed mode (16: true black), -1 for the terminal's default.
struct Cell {
  char32_t ch = U' ';
  std::int32_t fg = -1;
  std::int32_t bg = -1;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  explicit Screen(Mode mode);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Mode mode() const { return mode_; }

  // A new terminal size; the next frame is drawn whole.
  void resize(const Size& size);
  // The terminal may no longer show what was sent (it was given back for a while, or
  // was cleared): the next frame is drawn whole.
  void invalidate();

  // Console text as the program writes it (80 columns, tab stops every 8).
  void write_text(std::string_view text);

  // Appends to `out` what makes the terminal show `frame`; nothing when nothing changed.
  // Pixels outside `changed` are the same as in the frame drawn before (the first frame
  // after a resize is converted whole whatever it says).
  void draw(const Framebuffer& frame, std::string& out, Rect changed = whole_screen);

  const Layout& layout() const { return layout_; }
  // The cells as last drawn (symbol mode), row by row.
  const Cell& cell(int x, int y) const;
  int cols() const { return size_.cols; }
  int rows() const { return size_.rows; }

 private:
  // A rectangle of the picture's cells sent as one image.
  struct Tile {
    int x = 0, y = 0, w = 0, h = 0;          // in cells, within the picture
    int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // the screen pixels it shows, [sx0, sx1)
  };
  // The screen pixels [begin, end) that each unit along one axis stands for.
  struct Spans {
    std::vector<int> begin, end;
    void make(int first, int length, int units);
  };

  void relayout();
  void convert(const Framebuffer& frame, Rect changed);
  void convert_cells(const Framebuffer& frame, Rect area);
  void convert_tiles(const Framebuffer& frame, Rect area);
  // Places the shown console text rows in the terminal's cells, in at most
  // `rows_for_text` rows; returns the rows they take.
  int place_text(int rows_for_text);
  int rows_for_text() const;
  void compose();
  void emit_cells(std::string& out);
  void emit_image(std::string& out, bool whole);
  void set_colours(const Cell& c, std::string& out);

  Mode mode_;
  Size size_{};
  Layout layout_{};

  // Units a cell: braille dots (2x4) or block quarters (2x2) for symbols, the cell's
  // pixels for images; and the screen pixels under each unit across and down.
  int unit_w_ = 1, unit_h_ = 1;
  Spans across_, down_;
  bool convert_whole_ = true;  // the next frame is converted whatever it says changed

  // Pixel modes: the tiles, the picture as last sent (palette indices, one a pixel) and
  // the tiles to send.
  std::vector<Tile> tiles_;
  std::vector<std::uint8_t> image_;
  std::vector<std::size_t> dirty_;
  SixelEncoder sixels_;
  KittyEncoder kitty_;

  // The console's text, as a DOS console keeps it.
  static constexpr int text_cols = 80;
  static constexpr int text_max_rows = 30;
  std::vector<unsigned char> text_;  // text_cols * text_max_rows
  int text_col_ = 0, text_row_ = 0, text_used_rows_ = 0;
  // Where each console character goes: row * cols + column among the text's terminal
  // rows (-1: not shown), the first of those rows each console row takes, and how many
  // console rows are shown.
  std::vector<int> text_place_;
  std::vector<int> text_first_line_;
  int text_shown_ = 0;
  bool text_changed_ = true;

  std::vector<Cell> picture_;  // layout_.w * layout_.h, from the canvas
  std::vector<Cell> next_;     // cols * rows: what the terminal should show
  std::vector<Cell> shown_;    // cols * rows: what it shows
  bool whole_ = true;          // the terminal's contents are unknown
  bool image_changed_ = true;  // pixel modes: the image must be sent again

  // The terminal's attributes after the last byte sent (-2: unknown).
  std::int32_t cur_fg_ = -2, cur_bg_ = -2;
};

// Appends the UTF-8 form of `c`.
void append_utf8(char32_t c, std::string& out);

}  // namespace platform::term

namespace platform::term {

// The best picture this process's terminal can show, as libchafa finds it from the
// environment (TERM, COLORTERM and the like).
Mode detect_mode();

}  // namespace platform::term
