#include "screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csi_params.h"
#include "platform/framebuffer.h"

namespace platform::term {
namespace {

constexpr const char* menu =
    "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away\t(N) Move Nearer";

void fill(Framebuffer& f, int x0, int y0, int x1, int y1, std::uint8_t colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) f.at(x, y) = colour;
  }
}

// Just enough of a terminal to replay what the screen sends: cursor placement (CUP,
// CUF), colours (SGR), erase (ED 2) and UTF-8 characters, with the cursor waiting at
// the right edge after the last column as terminals do. The erase fills the cells with
// the background colour set where the terminal has bce, else with its own.
class Terminal {
 public:
  Terminal(int cols, int rows, bool bce = true)
      : cols_(cols), rows_(rows), bce_(bce), cells_(static_cast<std::size_t>(cols * rows)) {}

  void play(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        std::size_t j = i + 2;
        const std::vector<int> params = term_test::csi_params(bytes, j);
        ASSERT_LT(j, bytes.size());
        csi(bytes[j], params);
        i = j + 1;
        continue;
      }
      std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t ch = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len; ++k)
        ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      put(ch);
      i += len;
    }
  }

  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }

 private:
  void csi(char final, const std::vector<int>& p) {
    switch (final) {
      case 'H':
        y_ = std::max(p[0], 1) - 1;
        x_ = std::max(p.size() > 1 ? p[1] : 1, 1) - 1;
        wrap_ = false;
        break;
      case 'C':
        x_ = std::min(x_ + std::max(p[0], 1), cols_ - 1);
        wrap_ = false;
        break;
      case 'J':
        ASSERT_EQ(p[0], 2);
        for (Cell& c : cells_) c = bce_ ? Cell{U' ', fg_, bg_} : Cell{};
        break;
      case 'm':
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          if (v == 0)
            fg_ = bg_ = -1;
          else if (v >= 30 && v <= 37)
            fg_ = v - 30;
          else if (v >= 90 && v <= 97)
            fg_ = v - 90 + 8;
          else if (v >= 40 && v <= 47)
            bg_ = v - 40;
          else if (v >= 100 && v <= 107)
            bg_ = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (v == 38 ? fg_ : bg_) = (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
            k += 4;
          } else if (v == 39)
            fg_ = -1;
          else if (v == 49)
            bg_ = -1;
          else
            ADD_FAILURE() << "SGR " << v;
        }
        break;
      default:
        ADD_FAILURE() << "CSI " << final;
    }
  }
  void put(char32_t ch) {
    if (wrap_) {
      x_ = 0;
      y_ = std::min(y_ + 1, rows_ - 1);
      wrap_ = false;
    }
    Cell& c = cells_[static_cast<std::size_t>(y_ * cols_ + x_)];
    c = Cell{ch, fg_, bg_};
    if (x_ + 1 == cols_) {
      wrap_ = true;
    } else {
      ++x_;
    }
  }

  int cols_, rows_;
  bool bce_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  bool wrap_ = false;
  std::int32_t fg_ = -1, bg_ = -1;
};

// What a cell shows: its character, and the colour that character is drawn in (a space
// shows only its background).
struct Look {
  char32_t ch;
  std::int32_t colour;
  friend bool operator==(const Look&, const Look&) = default;
};
Look look(const Cell& c) {
  return c.ch == U' ' ? Look{U' ', c.bg} : Look{c.ch, c.fg};
}

constexpr char32_t full_braille = U'\u28FF';

// In a terminal whose erase fills cells with the colour set, and in one whose erase
// leaves its own background (GNU screen): black wherever the screen is.
class KnownScreen : public testing::TestWithParam<bool> {};

TEST_P(KnownScreen, GivesKnownCells) {
  const bool bce = GetParam();
  Screen screen({Pixels::symbols, Colours::indexed_16, true, bce});
  screen.resize({160, 50, 0, 0});
  screen.write_text(menu);
  Framebuffer frame{};
  // A white and a red square (palette 15 and 4).
  fill(frame, 200, 200, 300, 300, 15);
  fill(frame, 400, 100, 460, 180, 4);
  std::string out;
  screen.draw(frame, out);

  // The menu takes the top row; 464 rows of pixels below it fill the other 49 rows,
  // each cell 4.74 pixels wide and 9.47 tall, centred across.
  const Layout& l = screen.layout();
  EXPECT_EQ(l.text_rows, 1);
  EXPECT_EQ(l.first_pixel_row, 16);
  EXPECT_EQ(l.y, 1);
  EXPECT_EQ(l.h, 49);
  EXPECT_EQ(l.w, 135);
  EXPECT_EQ(l.x, 12);

  Terminal term(160, 50, bce);
  term.play(out);
  std::u32string row0;
  for (int x = 0; x < 79; ++x) row0 += term.at(x, 0).ch;
  EXPECT_EQ(row0,
            U"(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away   (N) Move Nearer");
  EXPECT_EQ(look(term.at(0, 0)), (Look{U'(', 7}));  // light grey text

  // Cells wholly inside a square are solid in its colour (ANSI numbers red 1); cells
  // clear of both are black spaces.
  auto cell_x = [&](int px) { return l.x + px * l.w / 640; };
  auto cell_y = [&](int py) { return l.y + (py - 16) * l.h / 464; };
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 160; ++x) {
      const Look got = look(term.at(x, y));
      const bool in_white =
          x > cell_x(200) && x < cell_x(300) - 1 && y > cell_y(200) && y < cell_y(300) - 1;
      const bool in_red =
          x > cell_x(400) && x < cell_x(460) - 1 && y > cell_y(100) && y < cell_y(180) - 1;
      const bool near = x >= cell_x(200) - 1 && x <= cell_x(300) + 1 && y >= cell_y(200) - 1 &&
                        y <= cell_y(300) + 1;
      const bool near_red = x >= cell_x(400) - 1 && x <= cell_x(460) + 1 && y >= cell_y(100) - 1 &&
                            y <= cell_y(180) + 1;
      if (in_white) {
        EXPECT_EQ(got, (Look{full_braille, 15})) << x << "," << y;
      } else if (in_red) {
        EXPECT_EQ(got, (Look{full_braille, 1})) << x << "," << y;
      } else if (!near && !near_red && (y > 0 || x >= 79)) {
        EXPECT_EQ(got, (Look{U' ', 0})) << x << "," << y;
      }
      // What the terminal got is what the screen says it shows.
      EXPECT_EQ(look(term.at(x, y)), look(screen.cell(x, y))) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Erase, KnownScreen, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "FillsColour" : "LeavesTheTerminalsOwn";
                         });

// Painting the cells where the erase does not colour them costs the first frame only: a
// walk's frames are the same bytes either way.
TEST(Screen, OnlyWhatChangedIsSentAndTheResultMatchesAWholeDrawing) {
  for (const Colours colours : {Colours::indexed_16, Colours::direct}) {
    std::string walk_bytes[2];
    for (const bool bce : {true, false}) {
      SCOPED_TRACE(bce ? "erase fills colour" : "erase leaves the terminal's own");
      Screen screen({Pixels::symbols, colours, true, bce});
      screen.resize({100, 30, 0, 0});
      screen.write_text(menu);
      Terminal term(100, 30, bce);
      Framebuffer frame{};
      std::string out;
      screen.draw(frame, out);
      term.play(out);
      const std::size_t first = out.size();

      out.clear();
      screen.draw(frame, out);
      EXPECT_TRUE(out.empty()) << "nothing changed, nothing sent";

      // A walk: a block moving along, each frame erasing the last.
      for (int step = 0; step < 12; ++step) {
        frame.clear();
        fill(frame, 40 * step, 200 + 3 * step, 40 * step + 30, 330, 15);
        out.clear();
        screen.draw(frame, out);
        term.play(out);
        EXPECT_LT(out.size(), first + 2000) << step;
        walk_bytes[bce ? 0 : 1] += out;
      }
      // A screen drawn once from nothing shows the same, black around the block.
      Screen fresh({Pixels::symbols, colours, true, bce});
      fresh.resize({100, 30, 0, 0});
      fresh.write_text(menu);
      Terminal whole(100, 30, bce);
      out.clear();
      fresh.draw(frame, out);
      whole.play(out);
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) {
          ASSERT_EQ(look(term.at(x, y)), look(whole.at(x, y))) << x << "," << y;
        }
      }
      EXPECT_EQ(look(whole.at(99, 29)), (Look{U' ', 0}));
    }
    EXPECT_EQ(walk_bytes[0], walk_bytes[1]);
  }
}

// What the screen sent, less its images (DCS and APC strings), for the terminal above.
std::string without_images(const std::string& out) {
  std::string text;
  for (std::size_t at = 0; at < out.size();) {
    if (out[at] == '\x1b' && at + 1 < out.size() && (out[at + 1] == 'P' || out[at + 1] == '_')) {
      const std::size_t end = out.find("\x1b\\", at + 2);
      at = end == std::string::npos ? out.size() : end + 2;
      continue;
    }
    text += out[at++];
  }
  return text;
}

// The menu's items in the order the rows show them, each row's split where two or more
// spaces stand; a row that starts with a space is kept whole, to be seen.
std::vector<std::u32string> items_shown(const Terminal& term, int cols, int rows) {
  std::vector<std::u32string> items;
  for (int y = 0; y < rows; ++y) {
    std::u32string row;
    for (int x = 0; x < cols; ++x) row += term.at(x, y).ch;
    row.erase(row.find_last_not_of(U' ') + 1);
    if (!row.empty() && row[0] == U' ') {
      items.push_back(row);
      continue;
    }
    for (std::size_t at = 0; at < row.size();) {
      std::size_t end = row.find(U"  ", at);
      if (end == std::u32string::npos) end = row.size();
      if (end > at) items.push_back(row.substr(at, end - at));
      at = row.find_first_not_of(U' ', end);
    }
  }
  return items;
}

// In every mode the menu is text in the top rows, wrapped on a narrow terminal only
// between its items, and the picture starts below it.
TEST(Screen, TheMenuIsTextWrappedBetweenItsItemsAboveThePicture) {
  const std::vector<std::u32string> items = {U"(W) Walk", U"(T) Turn",      U"(S) Stop",
                                             U"(J) Jump", U"(A) Move Away", U"(N) Move Nearer"};
  struct Case {
    int cols, rows;
    int text_rows;
  };
  const Case cases[] = {{40, 12, 3}, {57, 12, 2}, {61, 20, 2}, {78, 24, 2},
                        {79, 24, 1}, {80, 24, 1}, {120, 40, 1}};
  for (const Pixels pixels : {Pixels::symbols, Pixels::sixels, Pixels::kitty}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(pixels) << " at " << c.cols << "x" << c.rows);
      Screen screen({pixels, Colours::indexed_16});
      screen.resize({c.cols, c.rows, c.cols * 10, c.rows * 20});
      screen.write_text(menu);
      Framebuffer frame{};
      fill(frame, 0, 0, 640, 480, 1);  // blue everywhere, the menu's rows included
      std::string out;
      screen.draw(frame, out);
      const Layout& l = screen.layout();
      EXPECT_EQ(l.text_rows, c.text_rows);
      EXPECT_EQ(l.y, c.text_rows);
      EXPECT_EQ(l.first_pixel_row, 16);  // the menu's pixels are not drawn again
      EXPECT_GE(l.h, 8);
      Terminal term(c.cols, c.rows);
      term.play(without_images(out));
      EXPECT_EQ(items_shown(term, c.cols, c.text_rows), items);
      for (int x = 0; x < c.cols; ++x) {
        if (term.at(x, 0).ch != U' ') {
          EXPECT_EQ(term.at(x, 0).fg, 7) << x;
        }
      }
      if (pixels != Pixels::symbols) {
        // The first image at the first row below the text.
        const std::string first_at = "\x1b[" + std::to_string(c.text_rows + 1) + ";";
        const std::size_t image = out.find(pixels == Pixels::sixels ? "\x1bP" : "\x1b_Ga=T");
        ASSERT_NE(image, std::string::npos);
        EXPECT_EQ(out.rfind(first_at, image), out.rfind("\x1b[", image - 1));
      }
    }
  }
  // The cells' shape, taken from the terminal's pixel size when it gives one, sets the
  // picture's: 9 rows of cells twice as tall as wide below three text rows at 40x12.
  Screen narrow({Pixels::symbols, Colours::indexed_16});
  narrow.resize({40, 12, 0, 0});
  narrow.write_text(menu);
  EXPECT_EQ(narrow.layout().h, 9);
  EXPECT_EQ(narrow.layout().w, 25);                      // 18 by 24.8
  const Layout square = fit({80, 40, 800, 400}, 1, 16);  // cells 10 by 10
  EXPECT_EQ(square.h, 39);
  EXPECT_EQ(square.w, 54);
}

// Images go out a tile at a time, and only the tiles that changed.
TEST(Screen, ImagesAreSentForTheTilesThatChanged) {
  for (const Pixels pixels : {Pixels::sixels, Pixels::kitty}) {
    SCOPED_TRACE(pixels == Pixels::sixels ? "sixels" : "kitty");
    const std::string begin = pixels == Pixels::sixels ? "\x1bP" : "\x1b_Ga=T";
    auto images = [&](const std::string& out) {
      std::size_t n = 0;
      for (auto at = out.find(begin); at != std::string::npos; at = out.find(begin, at + 1)) ++n;
      return n;
    };
    Screen screen({pixels, Colours::direct});
    screen.resize({80, 25, 800, 500});  // cells of 10 by 20 pixels
    screen.write_text(menu);
    Framebuffer frame{};
    std::string out;
    screen.draw(frame, out);
    // The screen below the menu's row, in the 23 rows between the menu and the last row
    // (an image there would scroll the terminal): 460 pixels tall, so 63 columns of
    // cells, in tiles of 8 cells across and 4 rows down (kitty: 6 rows of tiles), or 3
    // (sixels: 60 pixels, whole bands of 6; 8 rows of tiles, the last overlapping the
    // one above).
    EXPECT_EQ(screen.layout().h, 23);
    EXPECT_EQ(screen.layout().w, 63);
    EXPECT_EQ(images(out), pixels == Pixels::sixels ? 64u : 48u);

    out.clear();
    screen.draw(frame, out);
    EXPECT_EQ(out, "");

    // A small square inside one tile (80 by 80 screen pixels a tile), sent at its cells.
    fill(frame, 100, 100, 110, 110, 15);
    out.clear();
    screen.draw(frame, out);
    EXPECT_EQ(images(out), 1u);
    EXPECT_EQ(out.rfind(pixels == Pixels::sixels ? "\x1b[5;17H" : "\x1b[6;17H", 0), 0u);
    if (pixels == Pixels::kitty) {
      // The tile's own id (the tenth tile, second row), so that the terminal replaces
      // that tile's image.
      EXPECT_NE(out.find("i=10,"), std::string::npos) << out.substr(0, 80);
      EXPECT_NE(out.find("q=2"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace platform::term
