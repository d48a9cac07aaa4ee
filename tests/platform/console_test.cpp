#include "console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace platform::detail {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  Framebuffer& fb() { return *fb_; }

  // True when the cell holds exactly the glyph of `c` (an empty cell when it has none),
  // light grey on black.
  bool cell_shows(int column, int row, unsigned char c) const {
    const std::uint8_t* g = glyph(c);
    for (int y = 0; y < glyph_height; ++y) {
      for (int x = 0; x < glyph_width; ++x) {
        const bool on = g != nullptr && (g[y] & (0x80 >> x)) != 0;
        if (fb_->at(column * 8 + x, row * 16 + y) != (on ? 7 : 0)) return false;
      }
    }
    return true;
  }
  bool row_shows(int row, const std::string& text, int from_column = 0) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!cell_shows(from_column + static_cast<int>(i), row, static_cast<unsigned char>(text[i])))
        return false;
    }
    return true;
  }

  std::unique_ptr<Framebuffer> fb_ = std::make_unique<Framebuffer>();
  Console console_{*fb_};
};

TEST_F(ConsoleTest, MenuFitsOneLineWithTheSecondPieceAtColumn64) {
  const std::string first = "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away";
  console_.write(first);
  EXPECT_EQ(console_.column(), 61);
  console_.write("\t(N) Move Nearer");
  EXPECT_TRUE(row_shows(0, first));
  EXPECT_TRUE(row_shows(0, "   ", 61));
  EXPECT_TRUE(row_shows(0, "(N) Move Nearer", 64));
  EXPECT_EQ(console_.row(), 0);
  EXPECT_EQ(console_.column(), 79);
  // The glyphs sit in the top-left cells: '(' of the first piece starts at pixel (0, 0).
  EXPECT_TRUE(cell_shows(0, 0, '('));
  EXPECT_TRUE(cell_shows(64, 0, '('));
}

TEST_F(ConsoleTest, TabsStopEveryEightColumns) {
  struct Case {
    int from, column, row;
  };
  const Case cases[] = {{0, 8, 0},   {1, 8, 0},   {7, 8, 0},  {8, 16, 0},
                        {63, 64, 0}, {71, 72, 0}, {72, 0, 1}, {79, 0, 1}};
  for (const Case& c : cases) {
    console_.home();
    console_.write(std::string(static_cast<std::size_t>(c.from), 'x') + "\t");
    EXPECT_EQ(console_.column(), c.column) << "tab from column " << c.from;
    EXPECT_EQ(console_.row(), c.row) << "tab from column " << c.from;
  }
  // The columns a tab passes over become blank, as spaces would.
  console_.home();
  console_.write("ABCDEFGHIJ\r\tZ");
  EXPECT_TRUE(row_shows(0, "        Z"));
}

TEST_F(ConsoleTest, LineEndsReturnsAndWrapping) {
  console_.write("abc\ndef\rX");
  EXPECT_TRUE(row_shows(0, "abc"));
  EXPECT_TRUE(row_shows(1, "Xef"));
  EXPECT_EQ(console_.column(), 1);
  // The 81st character of a line goes to the start of the next one.
  console_.home();
  console_.write(std::string(80, 'q') + "r");
  EXPECT_TRUE(cell_shows(79, 0, 'q'));
  EXPECT_TRUE(cell_shows(0, 1, 'r'));
  EXPECT_EQ(console_.column(), 1);
  EXPECT_EQ(console_.row(), 1);
}

TEST_F(ConsoleTest, CellsAreWrittenWholeAndBytesWithoutGlyphsAreBlank) {
  fb().pixels.fill(15);
  console_.write(std::string("A\x01\xc8", 3));
  EXPECT_TRUE(row_shows(0, std::string("A\x01\xc8", 3)));
  EXPECT_TRUE(cell_shows(1, 0, ' '));
  EXPECT_EQ(fb().at(3 * 8, 0), 15);  // nothing beyond the text is touched
  EXPECT_EQ(fb().at(0, 16), 15);
}

TEST_F(ConsoleTest, WritingPastTheLastRowScrollsTheWholeScreenUp) {
  console_.write("top\nsecond");
  fb().at(300, 100) = 15;  // a graphics pixel scrolls with the text
  fb().at(300, 470) = 15;
  console_.write(std::string(28, '\n') + "last");
  EXPECT_EQ(console_.row(), 29);
  EXPECT_TRUE(row_shows(1, "second"));
  console_.write("\nnew");
  EXPECT_EQ(console_.row(), 29);
  EXPECT_TRUE(row_shows(0, "second"));
  EXPECT_TRUE(row_shows(28, "last"));
  EXPECT_TRUE(row_shows(29, "new"));
  EXPECT_EQ(fb().at(300, 84), 15);
  EXPECT_EQ(fb().at(300, 454), 15);
  EXPECT_EQ(fb().at(300, 100), 0);
  EXPECT_EQ(fb().at(300, 470), 0);  // the new bottom row starts black
}

}  // namespace
}  // namespace platform::detail
