#include "screen.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string_view>

namespace platform::term {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;
constexpr int glyph_h = 16;  // a console text row, in pixels
constexpr int ink = 7;       // console text colour
constexpr int tab_width = 8;
constexpr int min_picture_rows = 8;                  // text never takes the picture's last rows
constexpr int tile_cols = 8, default_tile_rows = 4;  // image tiles, in cells
// A terminal that shows images but does not tell its cells' size in pixels.
constexpr int default_cell_px_w = 10, default_cell_px_h = 20;

// Cells reckoned as twice as tall as wide when the terminal does not say.
constexpr double default_cell_w = 1.0, default_cell_h = 2.0;

// Black in the 256-colour cube.
constexpr std::int32_t true_black = 16;

std::int32_t packed(int index) {
  const Rgb c = palette[static_cast<std::size_t>(index)];
  return (std::int32_t{c.r} << 16) | (std::int32_t{c.g} << 8) | std::int32_t{c.b};
}

// A palette colour as this mode names it.
std::int32_t colour_of(Colours colours, int index) {
  switch (colours) {
    case Colours::direct:
      return packed(index);
    case Colours::indexed_256:
      if (index == 0) return true_black;
      [[fallthrough]];
    case Colours::indexed_16:
      // ANSI numbers its eight colours red-first; the PC numbered them blue-first.
      {
        constexpr int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
        return ansi[index];
      }
    case Colours::none:
      return -1;
  }
  return -1;
}

void append_number(unsigned n, std::string& out) {
  char buf[12];
  const int len = std::snprintf(buf, sizeof buf, "%u", n);
  out.append(buf, static_cast<std::size_t>(len));
}

// SGR parameters for one colour; `background` picks 4x/10x over 3x/9x.
void append_colour(Colours colours, std::int32_t c, bool background, std::string& out) {
  if (c < 0 || colours == Colours::none) {
    out += background ? "49" : "39";
    return;
  }
  if (colours == Colours::direct) {
    out += background ? "48;2;" : "38;2;";
    append_number(static_cast<unsigned>((c >> 16) & 0xFF), out);
    out += ';';
    append_number(static_cast<unsigned>((c >> 8) & 0xFF), out);
    out += ';';
    append_number(static_cast<unsigned>(c & 0xFF), out);
    return;
  }
  if (c == true_black) {
    out += background ? "48;5;16" : "38;5;16";
    return;
  }
  const int base = (c < 8 ? 30 : 90) + (background ? 10 : 0);
  append_number(static_cast<unsigned>(base + (c & 7)), out);
}

// Code page 437's printable ASCII as it stands; other codes as a middle dot, so a
// stray control code cannot act on the terminal.
char32_t text_char(unsigned char c) {
  return c >= 0x20 && c < 0x7F ? static_cast<char32_t>(c) : U'\u00B7';
}

}  // namespace

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Layout fit(const Size& size, int text_rows, int first_pixel_row) {
  Layout l;
  l.text_rows = text_rows;
  l.first_pixel_row = first_pixel_row;
  const int avail_w = std::max(size.cols, 1);
  const int avail_h = std::max(size.rows - text_rows, 1);
  double cw = default_cell_w, ch = default_cell_h;
  if (size.width_px > 0 && size.height_px > 0 && size.cols > 0 && size.rows > 0) {
    cw = static_cast<double>(size.width_px) / size.cols;
    ch = static_cast<double>(size.height_px) / size.rows;
  }
  const double src_w = screen_w, src_h = screen_h - first_pixel_row;
  const double scale = std::min(avail_w * cw / src_w, avail_h * ch / src_h);
  l.w = std::clamp(static_cast<int>(std::lround(src_w * scale / cw)), 1, avail_w);
  l.h = std::clamp(static_cast<int>(std::lround(src_h * scale / ch)), 1, avail_h);
  l.x = (avail_w - l.w) / 2;
  l.y = text_rows;
  return l;
}

void Screen::Spans::make(int first, int length, int units) {
  begin.resize(static_cast<std::size_t>(std::max(units, 0)));
  end.resize(begin.size());
  for (int i = 0; i < units; ++i) {
    const int b = first + i * length / units;
    // A unit narrower than a pixel (more units than pixels) still shows the one under it.
    const int e = std::max(first + (i + 1) * length / units, b + 1);
    begin[static_cast<std::size_t>(i)] = b;
    end[static_cast<std::size_t>(i)] = e;
  }
}

Screen::Screen(Mode mode)
    : mode_(mode),
      text_(static_cast<std::size_t>(text_cols * text_max_rows), ' '),
      text_place_(static_cast<std::size_t>(text_cols * text_max_rows), -1),
      text_first_line_(static_cast<std::size_t>(text_max_rows), 0) {}

Screen::~Screen() = default;

void Screen::resize(const Size& size) {
  size_ = size;
  relayout();
}

void Screen::invalidate() {
  whole_ = true;
  image_changed_ = true;
  cur_fg_ = cur_bg_ = -2;
}

void Screen::relayout() {
  const bool symbols = mode_.pixels == Pixels::symbols;
  Size usable = size_;
  if (!symbols) {
    usable.rows = std::max(size_.rows - 1, 1);  // an image at the bottom would scroll
    if (usable.height_px > 0) usable.height_px = usable.height_px * usable.rows / size_.rows;
  }
  const int text_rows = place_text(rows_for_text());
  const int first_pixel_row = text_shown_ * glyph_h;
  layout_ = fit(usable, text_rows, first_pixel_row);

  // Braille has 2x4 dots a cell; the Linux console's fonts have no braille, but half
  // and whole blocks, which show a cell's quarters. Images have the terminal's own
  // cell size, or a guess when the terminal does not say.
  if (symbols) {
    unit_w_ = 2;
    unit_h_ = mode_.braille ? 4 : 2;
  } else {
    unit_w_ = size_.width_px > 0 ? std::max(size_.width_px / size_.cols, 1) : default_cell_px_w;
    unit_h_ = size_.height_px > 0 ? std::max(size_.height_px / size_.rows, 1) : default_cell_px_h;
  }
  across_.make(0, screen_w, layout_.w * unit_w_);
  down_.make(layout_.first_pixel_row, screen_h - layout_.first_pixel_row, layout_.h * unit_h_);

  tiles_.clear();
  if (!symbols) {
    // Tiles of 8 cells across. A sixel band is 6 pixels tall, and an image whose
    // height is not a multiple of 6 is cut short or shown taller than its cells, so
    // sixel tiles are a number of rows whose pixels are a multiple of 6 (and about
    // 48 pixels or more); where the picture's rows do not divide into such tiles, the
    // last row of tiles starts higher and overlaps the one above with the same pixels.
    int tile_rows = std::min(default_tile_rows, layout_.h);
    if (mode_.pixels == Pixels::sixels) {
      const int whole = 6 / std::gcd(unit_h_, 6);  // fewest rows of whole bands
      tile_rows = whole;
      while (tile_rows * unit_h_ < 48) tile_rows += whole;
      if (tile_rows > layout_.h) tile_rows = std::max(layout_.h / whole * whole, 1);
      tile_rows = std::min(tile_rows, layout_.h);
    }
    for (int ty = 0; ty < layout_.h; ty += tile_rows) {
      const bool overlap = mode_.pixels == Pixels::sixels && ty + tile_rows > layout_.h;
      const int y = overlap ? layout_.h - tile_rows : ty;
      const int h = std::min(tile_rows, layout_.h - y);
      for (int tx = 0; tx < layout_.w; tx += tile_cols) {
        Tile t;
        t.x = tx;
        t.y = y;
        t.w = std::min(tile_cols, layout_.w - tx);
        t.h = h;
        t.sx0 = across_.begin[static_cast<std::size_t>(t.x * unit_w_)];
        t.sx1 = across_.end[static_cast<std::size_t>((t.x + t.w) * unit_w_ - 1)];
        t.sy0 = down_.begin[static_cast<std::size_t>(t.y * unit_h_)];
        t.sy1 = down_.end[static_cast<std::size_t>((t.y + t.h) * unit_h_ - 1)];
        tiles_.push_back(t);
      }
    }
    image_.assign(across_.begin.size() * down_.begin.size(), 0);
  } else {
    image_.clear();
  }
  dirty_.clear();
  dirty_.reserve(tiles_.size());

  const std::size_t cells =
      static_cast<std::size_t>(std::max(size_.cols, 0) * std::max(size_.rows, 0));
  next_.assign(cells, Cell{});
  shown_.assign(cells, Cell{});
  picture_.assign(static_cast<std::size_t>(layout_.w * layout_.h), Cell{});
  convert_whole_ = true;
  text_changed_ = true;
  invalidate();
}

namespace {

// Lays one console text row out on a terminal `cols` wide, breaking it only between
// its items (runs of characters apart by two spaces or more), so that no item is cut
// in two where it fits on a row of its own; the gap before an item that starts a row is
// left out. `place` gets each character's cell, row * cols + column, or -1 when it is
// not shown. Returns the rows taken.
int wrap_text_row(const unsigned char* row, int n, int cols, int* place) {
  std::fill(place, place + n, -1);
  if (cols >= n) {
    for (int k = 0; k < n; ++k) place[k] = k;
    return 1;
  }
  int end = n;
  while (end > 0 && row[end - 1] == ' ') --end;
  int line = 0, col = 0;
  auto put = [&](int k) {
    if (col == cols) {
      ++line;
      col = 0;
    }
    place[k] = line * cols + col++;
  };
  for (int k = 0; k < end;) {
    const int gap = k;
    while (k < end && row[k] == ' ') ++k;
    const int item = k;
    while (k < end && !(row[k] == ' ' && (k + 1 == end || row[k + 1] == ' '))) ++k;
    if (col > 0 && col + (item - gap) + (k - item) > cols) {
      ++line;
      col = 0;
    }
    if (col > 0 || line == 0) {
      for (int g = gap; g < item; ++g) put(g);
    }
    for (int c = item; c < k; ++c) put(c);
  }
  return line + 1;
}

}  // namespace

// The picture keeps its last rows; in pixel modes the terminal's last row is kept clear
// too (an image there would scroll the terminal).
int Screen::rows_for_text() const {
  const int rows = mode_.pixels == Pixels::symbols ? size_.rows : size_.rows - 1;
  return std::max(rows, 1) - min_picture_rows;
}

int Screen::place_text(int rows_for_text) {
  const int cols = std::max(size_.cols, 1);
  const int used = std::max(text_used_rows_, 1);
  int rows = 0;
  text_shown_ = 0;
  for (int r = 0; r < used; ++r) {
    const std::size_t at = static_cast<std::size_t>(r * text_cols);
    const int taken = wrap_text_row(&text_[at], text_cols, cols, &text_place_[at]);
    // The top row always; the others while the picture keeps its rows.
    if (r > 0 && rows + taken > rows_for_text) break;
    text_first_line_[static_cast<std::size_t>(r)] = rows;
    rows += taken;
    ++text_shown_;
  }
  return std::min(rows, std::max(rows_for_text, 1));
}

void Screen::write_text(std::string_view text) {
  auto new_line = [this] {
    if (text_row_ + 1 < text_max_rows) {
      ++text_row_;
    } else {
      std::move(text_.begin() + text_cols, text_.end(), text_.begin());
      std::fill(text_.end() - text_cols, text_.end(), ' ');
    }
  };
  auto put = [&](unsigned char c) {
    text_[static_cast<std::size_t>(text_row_ * text_cols + text_col_)] = c;
    text_used_rows_ = std::max(text_used_rows_, text_row_ + 1);
    if (++text_col_ == text_cols) {
      text_col_ = 0;
      new_line();
    }
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      text_col_ = 0;
      new_line();
    } else if (c == '\r') {
      text_col_ = 0;
    } else if (c == '\t') {
      const int stop = (text_col_ / tab_width + 1) * tab_width;
      do {
        put(' ');
      } while (text_col_ != 0 && text_col_ < stop);
    } else {
      put(c);
    }
  }
  text_changed_ = true;
  if (size_.cols <= 0) return;
  // Text that takes other rows than before moves the picture.
  const int shown_before = text_shown_, rows_before = layout_.text_rows;
  if (place_text(rows_for_text()) != rows_before || text_shown_ != shown_before) relayout();
}

const Cell& Screen::cell(int x, int y) const {
  return shown_[static_cast<std::size_t>(y * size_.cols + x)];
}

void Screen::convert(const Framebuffer& frame, Rect changed) {
  const int top = layout_.first_pixel_row;
  // The screen pixels to look at: all of the picture's the first time, else what the
  // caller says changed.
  Rect area{0, top, screen_w, screen_h - top};
  if (!convert_whole_) area = intersected(changed, area);
  if (area.empty()) return;
  if (mode_.pixels == Pixels::symbols) {
    convert_cells(frame, area);
    image_changed_ = true;
  } else {
    convert_tiles(frame, area);
  }
  convert_whole_ = false;
}

namespace {

// The braille dot for the unit (i, j) of a cell's 2x4.
unsigned braille_bit(int i, int j) {
  if (j == 3) return i == 0 ? 0x40u : 0x80u;
  return 1u << (j + 3 * i);
}

// The block that shows a cell's lit quarters (1 top left, 2 top right, 4 bottom left,
// 8 bottom right): the smallest of the console's blocks that covers them all.
char32_t block_for(unsigned quarters) {
  switch (quarters) {
    case 0:
      return U' ';
    case 1:
    case 2:
    case 3:
      return U'\u2580';  // upper half
    case 4:
    case 8:
    case 12:
      return U'\u2584';  // lower half
    case 5:
      return U'\u258C';  // left half
    case 10:
      return U'\u2590';  // right half
    default:
      return U'\u2588';  // full block
  }
}

// The colour most of the drawn (not black) pixels counted have; 0 when none is drawn.
int most_drawn(const std::array<int, 16>& count) {
  int best = 0, most = 0;
  for (int c = 1; c < 16; ++c) {
    if (count[static_cast<std::size_t>(c)] > most) {
      best = c;
      most = count[static_cast<std::size_t>(c)];
    }
  }
  return best;
}

}  // namespace

// Each cell's symbol lights the dots (or quarters) whose screen area holds any drawn
// pixel, so a line stays whole however thin it is against the cells; the cell's colour
// is the one most of the drawn pixels under it have, a cell showing only one.
void Screen::convert_cells(const Framebuffer& frame, Rect area) {
  const int ax1 = area.x + area.w, ay1 = area.y + area.h;
  for (int cy = 0; cy < layout_.h; ++cy) {
    const int u0 = cy * unit_h_, u1 = u0 + unit_h_ - 1;
    if (down_.end[static_cast<std::size_t>(u1)] <= area.y ||
        down_.begin[static_cast<std::size_t>(u0)] >= ay1) {
      continue;
    }
    for (int cx = 0; cx < layout_.w; ++cx) {
      const int v0 = cx * unit_w_, v1 = v0 + unit_w_ - 1;
      if (across_.end[static_cast<std::size_t>(v1)] <= area.x ||
          across_.begin[static_cast<std::size_t>(v0)] >= ax1) {
        continue;
      }
      std::array<int, 16> count{};
      unsigned lit = 0;
      for (int j = 0; j < unit_h_; ++j) {
        const auto uy = static_cast<std::size_t>(u0 + j);
        for (int i = 0; i < unit_w_; ++i) {
          const auto ux = static_cast<std::size_t>(v0 + i);
          int drawn = 0;
          for (int y = down_.begin[uy]; y < down_.end[uy]; ++y) {
            const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y * screen_w)];
            for (int x = across_.begin[ux]; x < across_.end[ux]; ++x) {
              const int c = row[x] & 0x0F;
              ++count[static_cast<std::size_t>(c)];
              drawn |= c;
            }
          }
          if (drawn != 0) lit |= mode_.braille ? braille_bit(i, j) : 1u << (j * 2 + i);
        }
      }
      Cell& c = picture_[static_cast<std::size_t>(cy * layout_.w + cx)];
      if (lit == 0) {
        c.ch = U' ';
      } else if (mode_.braille) {
        c.ch = static_cast<char32_t>(0x2800 + lit);
      } else {
        c.ch = block_for(lit);
      }
      // A space's ink is never seen.
      c.fg = colour_of(mode_.colours, lit == 0 ? ink : most_drawn(count));
      c.bg = colour_of(mode_.colours, 0);
    }
  }
}

// Each image pixel shows the colour most of the drawn pixels under it have (black where
// none is drawn); a tile whose pixels come out as they were is not sent again.
void Screen::convert_tiles(const Framebuffer& frame, Rect area) {
  const int ax1 = area.x + area.w, ay1 = area.y + area.h;
  const std::size_t pw = across_.begin.size();
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const Tile& t = tiles_[i];
    if (t.sx1 <= area.x || t.sx0 >= ax1 || t.sy1 <= area.y || t.sy0 >= ay1) continue;
    bool changed = convert_whole_;
    const int px0 = t.x * unit_w_, px1 = (t.x + t.w) * unit_w_;
    const int py0 = t.y * unit_h_, py1 = (t.y + t.h) * unit_h_;
    for (int py = py0; py < py1; ++py) {
      const int y0 = down_.begin[static_cast<std::size_t>(py)];
      const int y1 = down_.end[static_cast<std::size_t>(py)];
      std::uint8_t* dst = &image_[static_cast<std::size_t>(py) * pw];
      for (int px = px0; px < px1; ++px) {
        const int x0 = across_.begin[static_cast<std::size_t>(px)];
        const int x1 = across_.end[static_cast<std::size_t>(px)];
        std::uint8_t c;
        if (x1 - x0 == 1 && y1 - y0 == 1) {
          c = frame.at(x0, y0) & 0x0F;
        } else {
          std::array<int, 16> count{};
          for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) ++count[frame.at(x, y) & 0x0F];
          }
          c = static_cast<std::uint8_t>(most_drawn(count));
        }
        if (dst[px] != c) {
          dst[px] = c;
          changed = true;
        }
      }
    }
    if (changed) dirty_.push_back(i);
  }
}

void Screen::compose() {
  const Cell blank{U' ', colour_of(mode_.colours, ink), colour_of(mode_.colours, 0)};
  std::fill(next_.begin(), next_.end(), blank);
  const int cols = size_.cols;
  for (int r = 0; r < text_shown_; ++r) {
    const int first = text_first_line_[static_cast<std::size_t>(r)];
    for (int k = 0; k < text_cols; ++k) {
      const std::size_t at = static_cast<std::size_t>(r * text_cols + k);
      const int place = text_place_[at];
      if (place < 0 || first + place / cols >= layout_.text_rows) continue;
      next_[static_cast<std::size_t>((first + place / cols) * cols + place % cols)] =
          Cell{text_char(text_[at]), blank.fg, blank.bg};
    }
  }
  if (mode_.pixels == Pixels::symbols) {
    for (int y = 0; y < layout_.h; ++y) {
      std::copy_n(&picture_[static_cast<std::size_t>(y * layout_.w)], layout_.w,
                  &next_[static_cast<std::size_t>((layout_.y + y) * cols + layout_.x)]);
    }
  }
}

void Screen::set_colours(const Cell& c, std::string& out) {
  if (mode_.colours == Colours::none) return;
  const bool fg = c.ch != U' ' && c.fg != cur_fg_;
  const bool bg = c.bg != cur_bg_;
  if (!fg && !bg) return;
  out += "\x1b[";
  if (fg) append_colour(mode_.colours, c.fg, false, out);
  if (fg && bg) out += ';';
  if (bg) append_colour(mode_.colours, c.bg, true, out);
  out += 'm';
  if (fg) cur_fg_ = c.fg;
  if (bg) cur_bg_ = c.bg;
}

void Screen::emit_cells(std::string& out) {
  const int cols = size_.cols;
  if (whole_) {
    // Starts from a screen of blank black cells, the erase taking the background
    // colour just set; or, where the erase does not take it, from blank cells in the
    // terminal's own colours, the cells then painted like any other that changed.
    const Cell blank = next_.empty() || !mode_.erase_fills_colour ? Cell{} : next_.back();
    std::fill(shown_.begin(), shown_.end(), Cell{U' ', blank.fg, blank.bg});
    out += "\x1b[0m";
    cur_fg_ = cur_bg_ = -1;  // the terminal's own, after SGR 0
    if (mode_.erase_fills_colour) {
      cur_fg_ = cur_bg_ = -2;
      set_colours(Cell{U'x', blank.fg, blank.bg}, out);
    }
    out += "\x1b[2J";
    whole_ = false;
  }
  int cx = -1, cy = -1;  // the cursor, when known
  for (int y = 0; y < size_.rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * cols + x);
      const Cell& c = next_[i];
      if (c == shown_[i]) continue;
      if (cy == y && cx >= 0 && x > cx && x - cx <= 4) {
        // A short gap costs less sent again than jumped, while its colours hold.
        bool same = true;
        for (int g = cx; g < x && same; ++g) {
          const Cell& s = next_[static_cast<std::size_t>(y * cols + g)];
          same = s.bg == cur_bg_ && (s.ch == U' ' || s.fg == cur_fg_);
        }
        if (same) {
          for (int g = cx; g < x; ++g)
            append_utf8(next_[static_cast<std::size_t>(y * cols + g)].ch, out);
        } else {
          out += "\x1b[";
          append_number(static_cast<unsigned>(x - cx), out);
          out += 'C';
        }
      } else if (cy == y && cx >= 0 && x > cx) {
        out += "\x1b[";
        append_number(static_cast<unsigned>(x - cx), out);
        out += 'C';
      } else if (cx != x || cy != y) {
        out += "\x1b[";
        append_number(static_cast<unsigned>(y + 1), out);
        out += ';';
        append_number(static_cast<unsigned>(x + 1), out);
        out += 'H';
      }
      set_colours(c, out);
      append_utf8(c.ch, out);
      shown_[i] = c;
      cx = x + 1;
      cy = y;
      if (cx == cols) cx = cy = -1;  // the cursor waits at the edge; place it again
    }
  }
}

// Images: each changed tile sent as an image of its own at its cells. Kitty images
// carry the tile's number as their id, so that a tile sent again replaces its last
// image instead of piling up in the terminal; the terminal is asked not to answer.
void Screen::emit_image(std::string& out, bool whole) {
  if (whole) {
    // The cells were cleared just before; kitty keeps its images apart from them.
    if (mode_.pixels == Pixels::kitty) out += kitty_delete_images;
    dirty_.clear();
    for (std::size_t i = 0; i < tiles_.size(); ++i) dirty_.push_back(i);
  }
  const std::size_t pw = across_.begin.size();
  for (const std::size_t i : dirty_) {
    const Tile& t = tiles_[i];
    out += "\x1b[";
    append_number(static_cast<unsigned>(layout_.y + t.y + 1), out);
    out += ';';
    append_number(static_cast<unsigned>(layout_.x + t.x + 1), out);
    out += 'H';
    const Indexed picture{&image_[static_cast<std::size_t>(t.y * unit_h_) * pw +
                                  static_cast<std::size_t>(t.x * unit_w_)],
                          t.w * unit_w_, t.h * unit_h_, static_cast<int>(pw)};
    if (mode_.pixels == Pixels::kitty) {
      kitty_.append(picture, static_cast<unsigned>(i + 1), t.w, t.h, out);
    } else {
      sixels_.append(picture, out);
    }
  }
  dirty_.clear();
}

void Screen::draw(const Framebuffer& frame, std::string& out, Rect changed) {
  if (size_.cols <= 0 || size_.rows <= 0) return;
  convert(frame, changed);
  const bool symbols = mode_.pixels == Pixels::symbols;
  const bool whole = whole_;
  // The text rows are cells in every mode; in symbol mode the picture's cells too.
  if (whole_ || text_changed_ || (symbols && image_changed_)) {
    text_changed_ = false;
    compose();
    emit_cells(out);
  }
  if (!symbols) {
    emit_image(out, whole);
  }
  image_changed_ = false;
}

}  // namespace platform::term

namespace platform::term {

Mode detect_mode() {
  gchar** env = g_get_environ();
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), env);
  g_strfreev(env);
  Mode mode;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    mode.pixels = Pixels::kitty;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    mode.pixels = Pixels::sixels;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    mode.colours = Colours::direct;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
    mode.colours = Colours::indexed_16;
  } else {
    mode.colours = Colours::none;
  }
  chafa_term_info_unref(info);
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term).starts_with("linux")) mode.braille = false;
  return mode;
}

}  // namespace platform::term
