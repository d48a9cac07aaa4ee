#include "screen.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::term {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;
constexpr int glyph_h = 16;  // a console text row, in pixels
constexpr int ink = 7;       // console text colour
constexpr int tab_width = 8;
constexpr int min_picture_rows = 8;  // text never takes the picture's last rows
constexpr int cell_px = 8;           // libchafa matches symbols on 8x8 pixels a cell
constexpr int tile_cols = 8, tile_rows = 4;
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

// Symbol mode converts the picture in tiles of cells, each its own canvas fed with
// exactly 8x8 pixels a cell (the size libchafa matches symbols at), scaled from the
// screen here; a frame converts only the tiles under what changed.
struct Screen::Tile {
  int x = 0, y = 0, w = 0, h = 0;          // in cells, within the picture
  int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // the screen pixels it shows (inclusive)
  ChafaCanvas* canvas = nullptr;
};

struct Screen::Chafa {
  ChafaSymbolMap* symbols = nullptr;
  ChafaCanvasConfig* config = nullptr;
  ChafaTermInfo* info = nullptr;
  std::vector<Screen::Tile> tiles;
  std::vector<int> column_of;         // picture pixel column -> screen column
  std::vector<int> row_of;            // picture pixel row -> screen row
  std::vector<std::uint8_t> scratch;  // one tile's pixels, RGBA
  int cell_w = 8, cell_h = 8;         // picture pixels a cell
  std::vector<std::size_t> dirty;     // images: the tiles to send

  void drop_canvases() {
    for (Screen::Tile& t : tiles) chafa_canvas_unref(t.canvas);
    tiles.clear();
    if (config != nullptr) chafa_canvas_config_unref(config);
    config = nullptr;
  }
  ~Chafa() {
    drop_canvases();
    if (symbols != nullptr) chafa_symbol_map_unref(symbols);
    if (info != nullptr) chafa_term_info_unref(info);
  }
};

Screen::Screen(Mode mode)
    : mode_(mode),
      chafa_(std::make_unique<Chafa>()),
      text_(static_cast<std::size_t>(text_cols * text_max_rows), ' '),
      text_place_(static_cast<std::size_t>(text_cols * text_max_rows), -1),
      text_first_line_(static_cast<std::size_t>(text_max_rows), 0),
      converted_(std::make_unique<Framebuffer>()) {
  chafa_->symbols = chafa_symbol_map_new();
  // Braille gives 2x4 dots a cell, the finest for thin lines. The Linux console's fonts
  // have no braille, but half and whole blocks.
  const int tags = mode_.braille
                       ? CHAFA_SYMBOL_TAG_BRAILLE | CHAFA_SYMBOL_TAG_SPACE
                       : CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SPACE;
  chafa_symbol_map_add_by_tags(chafa_->symbols, static_cast<ChafaSymbolTags>(tags));
  chafa_set_n_threads(1);  // frames are small; threads would cost more than they save
  if (mode_.pixels != Pixels::symbols) {
    // The terminal's own sequences, with whatever it lacks from libchafa's defaults (the
    // image sequences of the mode asked for among them).
    gchar** env = g_get_environ();
    chafa_->info = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    chafa_term_info_supplement(chafa_->info, fallback);
    chafa_term_info_unref(fallback);
  }
}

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

  chafa_->drop_canvases();
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, layout_.w, layout_.h);
  // Symbols are matched in full colour and their colours then taken to the palette's.
  if (mode_.colours == Colours::none) {
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_FGBG);
  } else if (symbols || mode_.colours == Colours::direct) {
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  } else {
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
  }
  switch (mode_.pixels) {
    case Pixels::symbols:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
      break;
    case Pixels::sixels:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
      break;
    case Pixels::kitty:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
      break;
  }
  chafa_canvas_config_set_symbol_map(config, chafa_->symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa_canvas_config_set_work_factor(config, 0.2f);
  if (symbols) {
    // Dots in the ink's colour over the black screen: a background per cell would turn
    // to grey wherever lines crowd, and cost a colour change for every such cell.
    chafa_canvas_config_set_fg_only_enabled(config, TRUE);
  }
  chafa_canvas_config_set_bg_color(config, 0x000000);
  chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
  chafa_->config = config;
  // Cells of 8x8 pixels for symbols (the size libchafa matches them at); for images the
  // terminal's own cell size, or libchafa's guess when the terminal does not say.
  int cw = cell_px, ch = cell_px;
  if (!symbols) {
    cw = size_.width_px > 0 ? std::max(size_.width_px / size_.cols, 1) : default_cell_px_w;
    ch = size_.height_px > 0 ? std::max(size_.height_px / size_.rows, 1) : default_cell_px_h;
    chafa_canvas_config_set_cell_geometry(config, cw, ch);
  }
  chafa_->cell_w = cw;
  chafa_->cell_h = ch;
  const int pw = layout_.w * cw, ph = layout_.h * ch;
  const int src_h = screen_h - layout_.first_pixel_row;
  // Each picture pixel shows the screen pixel under its centre.
  chafa_->column_of.resize(static_cast<std::size_t>(pw));
  for (int x = 0; x < pw; ++x) {
    chafa_->column_of[static_cast<std::size_t>(x)] =
        std::min((2 * x + 1) * screen_w / (2 * pw), screen_w - 1);
  }
  chafa_->row_of.resize(static_cast<std::size_t>(ph));
  for (int y = 0; y < ph; ++y) {
    chafa_->row_of[static_cast<std::size_t>(y)] =
        layout_.first_pixel_row + std::min((2 * y + 1) * src_h / (2 * ph), src_h - 1);
  }
  for (int ty = 0; ty < layout_.h; ty += tile_rows) {
    for (int tx = 0; tx < layout_.w; tx += tile_cols) {
      Tile t;
      t.x = tx;
      t.y = ty;
      t.w = std::min(tile_cols, layout_.w - tx);
      t.h = std::min(tile_rows, layout_.h - ty);
      t.sx0 = chafa_->column_of[static_cast<std::size_t>(tx * cw)];
      t.sx1 = chafa_->column_of[static_cast<std::size_t>((tx + t.w) * cw - 1)];
      t.sy0 = chafa_->row_of[static_cast<std::size_t>(ty * ch)];
      t.sy1 = chafa_->row_of[static_cast<std::size_t>((ty + t.h) * ch - 1)];
      chafa_canvas_config_set_geometry(config, t.w, t.h);
      t.canvas = chafa_canvas_new(config);
      chafa_->tiles.push_back(t);
    }
  }
  chafa_->scratch.assign(static_cast<std::size_t>(tile_cols * tile_rows * cw * ch * 4), 0xFF);
  chafa_->dirty.clear();
  chafa_->dirty.reserve(chafa_->tiles.size());

  const std::size_t cells =
      static_cast<std::size_t>(std::max(size_.cols, 0) * std::max(size_.rows, 0));
  next_.assign(cells, Cell{});
  shown_.assign(cells, Cell{});
  picture_.assign(static_cast<std::size_t>(layout_.w * layout_.h), Cell{});
  have_converted_ = false;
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
  // caller says changed (each tile in it is compared before it is converted again).
  int y0 = top, y1 = screen_h - 1, x0 = 0, x1 = screen_w - 1;
  if (have_converted_) {
    const Rect area = intersected(changed, Rect{0, top, screen_w, screen_h - top});
    if (area.empty()) return;
    x0 = area.x;
    x1 = area.x + area.w - 1;
    y0 = area.y;
    y1 = area.y + area.h - 1;
  }
  const bool all = !have_converted_;
  auto copy_changed = [&] {
    for (int y = y0; y <= y1; ++y) {
      std::copy_n(&frame.pixels[static_cast<std::size_t>(y * screen_w + x0)], x1 - x0 + 1,
                  &converted_->pixels[static_cast<std::size_t>(y * screen_w + x0)]);
    }
    have_converted_ = true;
    image_changed_ = true;
  };

  const bool symbols = mode_.pixels == Pixels::symbols;
  const int cw = chafa_->cell_w, ch = chafa_->cell_h;
  for (std::size_t i = 0; i < chafa_->tiles.size(); ++i) {
    const Tile& t = chafa_->tiles[i];
    if (t.sx1 < x0 || t.sx0 > x1 || t.sy1 < y0 || t.sy0 > y1) continue;
    if (!all && !tile_changed(t, frame)) continue;
    const int pw = t.w * cw, ph = t.h * ch;
    std::uint8_t* dst = chafa_->scratch.data();
    for (int y = 0; y < ph; ++y) {
      const int sy = chafa_->row_of[static_cast<std::size_t>(t.y * ch + y)];
      const std::uint8_t* src = &frame.pixels[static_cast<std::size_t>(sy * screen_w)];
      const int* cols = &chafa_->column_of[static_cast<std::size_t>(t.x * cw)];
      for (int x = 0; x < pw; ++x, dst += 4) {
        const std::uint8_t index = src[cols[x]] & 0x0F;
        if (symbols) {
          // Shapes only: libchafa sees what is drawn as white on black, whatever its
          // colour, so a dark colour is not taken for the background; each cell's
          // colour is chosen here.
          const std::uint8_t v = index != 0 ? 0xFF : 0x00;
          dst[0] = dst[1] = dst[2] = v;
        } else {
          const Rgb c = palette[index];
          dst[0] = c.r;
          dst[1] = c.g;
          dst[2] = c.b;
        }
      }
    }
    chafa_canvas_draw_all_pixels(t.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, chafa_->scratch.data(),
                                 pw, ph, pw * 4);
    if (!symbols) {
      chafa_->dirty.push_back(i);
      continue;
    }
    for (int y = 0; y < t.h; ++y) {
      for (int x = 0; x < t.w; ++x) {
        Cell& c = picture_[static_cast<std::size_t>((t.y + y) * layout_.w + t.x + x)];
        c.ch = chafa_canvas_get_char_at(t.canvas, x, y);
        // An empty braille pattern is a space; a space's ink is never seen.
        if (c.ch == U'\u2800') c.ch = U' ';
        c.fg = c.ch == U' ' ? colour_of(mode_.colours, ink)
                            : colour_of(mode_.colours, ink_under(t.x + x, t.y + y, frame));
        c.bg = colour_of(mode_.colours, 0);
      }
    }
  }
  copy_changed();
}

// The colour most of the drawn (not black) pixels under a picture cell have: a cell
// shows one colour, and an average of the colours under it would be none of the
// palette's.
int Screen::ink_under(int cx, int cy, const Framebuffer& frame) const {
  std::array<int, 16> count{};
  for (int y = 0; y < cell_px; ++y) {
    const int sy = chafa_->row_of[static_cast<std::size_t>(cy * cell_px + y)];
    for (int x = 0; x < cell_px; ++x) {
      const int sx = chafa_->column_of[static_cast<std::size_t>(cx * cell_px + x)];
      ++count[frame.at(sx, sy) & 0x0F];
    }
  }
  count[0] = 0;
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

// Whether any screen pixel that the tile shows differs from the last conversion.
bool Screen::tile_changed(const Tile& t, const Framebuffer& frame) const {
  for (int y = t.sy0; y <= t.sy1; ++y) {
    const auto at = static_cast<std::ptrdiff_t>(y * screen_w + t.sx0);
    if (!std::equal(frame.pixels.begin() + at, frame.pixels.begin() + at + (t.sx1 - t.sx0 + 1),
                    converted_->pixels.begin() + at)) {
      return true;
    }
  }
  return false;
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
    // colour just set.
    const Cell blank = next_.empty() ? Cell{} : next_.back();
    std::fill(shown_.begin(), shown_.end(), Cell{U' ', blank.fg, blank.bg});
    out += "\x1b[0m";
    cur_fg_ = cur_bg_ = -2;
    set_colours(Cell{U'x', blank.fg, blank.bg}, out);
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
    chafa_->dirty.clear();
    for (std::size_t i = 0; i < chafa_->tiles.size(); ++i) chafa_->dirty.push_back(i);
  }
  for (const std::size_t i : chafa_->dirty) {
    const Tile& t = chafa_->tiles[i];
    out += "\x1b[";
    append_number(static_cast<unsigned>(layout_.y + t.y + 1), out);
    out += ';';
    append_number(static_cast<unsigned>(layout_.x + t.x + 1), out);
    out += 'H';
    if (mode_.pixels == Pixels::kitty) {
      const std::string begin =
          "\x1b_Ga=T,q=2,C=1,i=" + std::to_string(i + 1) + ",f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
      chafa_term_info_set_seq(chafa_->info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
                              begin.c_str(), nullptr);
    }
    GString* image = chafa_canvas_print(t.canvas, chafa_->info);
    out.append(image->str, image->len);
    g_string_free(image, TRUE);
  }
  chafa_->dirty.clear();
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
