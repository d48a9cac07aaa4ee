// The picture the terminal gets, taken back from the bytes: braille and blocks read as
// dots, sixel and kitty images decoded into the terminal's pixels, each compared with
// the frame the program showed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "csi_params.h"
#include "platform/framebuffer.h"
#include "program_frame.h"
#include "screen.h"

namespace platform::term {
namespace {

// A grid of booleans and its 8-connected pieces.
struct Grid {
  int w = 0, h = 0;
  std::vector<bool> on;
  Grid(int width, int height) : w(width), h(height), on(static_cast<std::size_t>(width * height)) {}
  bool at(int x, int y) const { return on[static_cast<std::size_t>(y * w + x)]; }
  void set(int x, int y) { on[static_cast<std::size_t>(y * w + x)] = true; }

  struct Piece {
    int size = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the columns and rows it spans, [x0, x1] x [y0, y1]
  };
  std::vector<Piece> pieces() const {
    std::vector<Piece> found;
    std::vector<bool> seen(on.size());
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
      if (!on[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) continue;
      Piece p{0, w, h, -1, -1};
      seen[static_cast<std::size_t>(start)] = true;
      stack.push_back(start);
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        ++p.size;
        p.x0 = std::min(p.x0, x);
        p.x1 = std::max(p.x1, x);
        p.y0 = std::min(p.y0, y);
        p.y1 = std::max(p.y1, y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const auto n = static_cast<std::size_t>(ny * w + nx);
            if (on[n] && !seen[n]) {
              seen[n] = true;
              stack.push_back(static_cast<int>(n));
            }
          }
        }
      }
      found.push_back(p);
    }
    std::sort(found.begin(), found.end(),
              [](const Piece& a, const Piece& b) { return a.size > b.size; });
    return found;
  }
};

// The span of a set of pieces; x1 < x0 when there are none.
Grid::Piece extent(const std::vector<Grid::Piece>& pieces) {
  Grid::Piece all{0, 1 << 30, 1 << 30, -1, -1};
  for (const auto& p : pieces) {
    all.size += p.size;
    all.x0 = std::min(all.x0, p.x0);
    all.y0 = std::min(all.y0, p.y0);
    all.x1 = std::max(all.x1, p.x1);
    all.y1 = std::max(all.y1, p.y1);
  }
  return all;
}

// Where screen pixel `v` of `from` falls among `to` units spread over the same length,
// give or take the unit a boundary falls in.
int scaled(int v, int from, int to) {
  return static_cast<int>(static_cast<long long>(v) * to / from);
}

// The drawn pixels of the frame from `top` down.
Grid drawn(const Framebuffer& frame, int top) {
  Grid g(Framebuffer::width, Framebuffer::height - top);
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) {
      if (frame.at(x, y + top) != 0) g.set(x, y);
    }
  }
  return g;
}

// The picture's cells as dots: a braille cell's 2x4, or the quarters a block fills.
Grid dots(const Screen& screen) {
  const Layout& l = screen.layout();
  const bool braille = screen.mode().braille;
  const int uw = 2, uh = braille ? 4 : 2;
  Grid g(l.w * uw, l.h * uh);
  for (int cy = 0; cy < l.h; ++cy) {
    for (int cx = 0; cx < l.w; ++cx) {
      const char32_t ch = screen.cell(l.x + cx, l.y + cy).ch;
      unsigned quarters = 0;  // 1 top left, 2 top right, 4 bottom left, 8 bottom right
      if (braille) {
        EXPECT_TRUE(ch == U' ' || (ch >= 0x2800 && ch <= 0x28FF))
            << "not braille: " << static_cast<unsigned>(ch);
        const unsigned bits = ch == U' ' ? 0 : ch - 0x2800;
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 2; ++i) {
            const unsigned bit = j == 3 ? (i == 0 ? 0x40u : 0x80u) : 1u << (j + 3 * i);
            if ((bits & bit) != 0) g.set(cx * uw + i, cy * uh + j);
          }
        }
        continue;
      }
      switch (ch) {
        case U' ':
          break;
        case U'\u2580':
          quarters = 3;
          break;
        case U'\u2584':
          quarters = 12;
          break;
        case U'\u258C':
          quarters = 5;
          break;
        case U'\u2590':
          quarters = 10;
          break;
        case U'\u2588':
          quarters = 15;
          break;
        default:
          ADD_FAILURE() << "not a block: " << static_cast<unsigned>(ch);
      }
      for (int q = 0; q < 4; ++q) {
        if ((quarters & (1u << q)) != 0) g.set(cx * uw + q % 2, cy * uh + q / 2);
      }
    }
  }
  return g;
}

// The figure in dots, in braille and in the Linux console's blocks, at every size and
// scale, in every frame of a walk there, facing right and then left, each pose: one
// piece, save what lies in the head (the eye, the mouth and the hair stand apart on the
// screen at large scales), and the whole figure: its dots reach as far as its pixels
// do, feet, hands and hair. Eight steps away (scale 11) the figure is at its smallest,
// its lines a third of a dot wide at 40x12. Pieces may merge, never break.
TEST(Picture, SymbolsShowTheWholeFigureInOnePieceAtEverySizeAndScale) {
  struct Scale {
    const char* name;
    // Typed during a walk: each 'a' takes 3 from the scale, 'n' adds 3; then the walk
    // goes on, off the right edge and back from it facing left, and across again.
    std::string keys;
  };
  const std::string walk_on(40, '.');
  const std::array<Scale, 4> scales{{
      {"35 (start-up)", ""},
      {"11", "aaaaaaaa" + walk_on},
      {"20", "aaaaa" + walk_on},
      {"50", "nnnnn" + walk_on},
  }};
  const std::array<Size, 3> sizes{{{40, 12, 0, 0}, {80, 24, 0, 0}, {160, 50, 0, 0}}};
  for (const Scale& scale : scales) {
    const std::vector<Framebuffer> frames = term_test::program_frames(scale.keys);
    for (const Size& size : sizes) {
      for (const bool braille : {true, false}) {
        Screen screen({Pixels::symbols, Colours::indexed_16, braille});
        screen.resize(size);
        screen.write_text("(W) Walk    (T) Turn    (S) Stop    (J) Jump");
        int checked = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
          SCOPED_TRACE("scale " + std::string(scale.name) + ", " + std::to_string(size.cols) + "x" +
                       std::to_string(size.rows) + (braille ? ", braille" : ", blocks") +
                       ", frame " + std::to_string(f + 1) + " of " + std::to_string(frames.size()));
          std::string out;
          screen.draw(frames[f], out);
          const Layout& l = screen.layout();
          const Grid pixels = drawn(frames[f], l.first_pixel_row);
          const auto screen_pieces = pixels.pieces();
          // Not the frames between one step away and the next, where the figure is erased,
          // nor those where it is off the screen or cut by its edge.
          const Grid::Piece figure = extent(screen_pieces);
          if (screen_pieces.empty() || figure.x0 == 0 || figure.x1 == pixels.w - 1) continue;
          ++checked;
          const Grid g = dots(screen);
          const auto pieces = g.pieces();
          ASSERT_FALSE(pieces.empty());
          EXPECT_LE(pieces.size(), screen_pieces.size());

          const Grid::Piece all = extent(pieces);
          const Grid::Piece& body = pieces[0];
          EXPECT_EQ(body.x0, all.x0) << "the body reaches the back of the figure";
          EXPECT_EQ(body.x1, all.x1) << "the body reaches the front of the figure";
          EXPECT_EQ(body.y1, all.y1) << "the body reaches the feet";
          const int head_rows = all.y0 + (all.y1 - all.y0 + 1) / 3;
          for (std::size_t k = 1; k < pieces.size(); ++k) {
            EXPECT_LT(pieces[k].y1, head_rows) << "a piece apart below the head";
          }

          const Grid::Piece expect{
              0, scaled(figure.x0, pixels.w, g.w), scaled(figure.y0, pixels.h, g.h),
              scaled(figure.x1, pixels.w, g.w), scaled(figure.y1, pixels.h, g.h)};
          // A block may show one quarter more than is lit: the console has half blocks,
          // not quarters.
          const int slack = braille ? 1 : 2;
          EXPECT_NEAR(all.x0, expect.x0, slack);
          EXPECT_NEAR(all.y0, expect.y0, slack);
          EXPECT_NEAR(all.x1, expect.x1, slack);
          EXPECT_NEAR(all.y1, expect.y1, slack);
          if (HasFailure()) return;
        }
        EXPECT_GT(checked, 0) << "no frame with the whole figure on the screen";
      }
    }
  }
}

// What a terminal paints from the images it is sent: its pixels in RGB, each marked by
// whether any image painted it, and where the cursor was for each image.
class PixelTerminal {
 public:
  PixelTerminal(const Size& size)
      : size_(size),
        cw_(size.width_px / size.cols),
        ch_(size.height_px / size.rows),
        rgb_(static_cast<std::size_t>(size.width_px * size.height_px)),
        painted_(rgb_.size()) {}

  struct Image {
    int col = 0, row = 0;  // the cursor's cell
    int w = 0, h = 0;      // declared pixels
    int painted_h = 0;     // rows holding a painted pixel, from the top
  };

  void play(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] != '\x1b') {  // text: not pixels
        ++i;
        continue;
      }
      ASSERT_LT(i + 1, bytes.size());
      const char kind = bytes[i + 1];
      if (kind == '[') {
        std::size_t j = i + 2;
        const std::vector<int> p = term_test::csi_params(bytes, j);
        ASSERT_LT(j, bytes.size());
        if (bytes[j] == 'H') {
          row_ = std::max(p[0], 1) - 1;
          col_ = std::max(p.size() > 1 ? p[1] : 1, 1) - 1;
        }
        i = j + 1;
      } else if (kind == 'P' || kind == '_') {
        const std::size_t end = bytes.find("\x1b\\", i);
        ASSERT_NE(end, std::string::npos);
        const std::string body = bytes.substr(i + 2, end - i - 2);
        if (kind == 'P') {
          sixel(body);
        } else {
          kitty(body);
        }
        i = end + 2;
      } else {
        FAIL() << "unexpected Esc " << kind;
      }
    }
  }

  // 0xRRGGBB at a pixel, -1 where nothing was painted.
  std::int32_t at(int x, int y) const {
    const auto i = static_cast<std::size_t>(y * size_.width_px + x);
    return painted_[i] == 0 ? -1 : rgb_[i];
  }
  const std::vector<Image>& images() const { return images_; }
  int cell_w() const { return cw_; }
  int cell_h() const { return ch_; }

 private:
  void paint(int x, int y, std::int32_t rgb) {
    if (x < 0 || y < 0 || x >= size_.width_px || y >= size_.height_px) {
      ADD_FAILURE() << "painted off the terminal at " << x << "," << y;
      return;
    }
    const auto i = static_cast<std::size_t>(y * size_.width_px + x);
    rgb_[i] = rgb;
    painted_[i] = 1;
  }

  static int number(const std::string& s, std::size_t& j) {
    int n = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) != 0) {
      n = n * 10 + (s[j++] - '0');
    }
    return n;
  }

  // Bands of six rows, "#n" to choose a register and "#n;2;r;g;b" to set one (in
  // percent), "!n" repeats, "$" back to the band's start, "-" the next band, and the
  // raster attributes "aspect;aspect;width;height" giving the image's size.
  void sixel(const std::string& body) {
    const std::size_t q = body.find('q');
    ASSERT_NE(q, std::string::npos);
    ASSERT_EQ(body.substr(0, q), "0;1;0") << "pixels not painted keep what is under them";
    Image image{col_, row_, 0, 0, 0};
    std::map<int, std::int32_t> registers;
    int colour = 0, x = 0, band = 0;
    const int left = col_ * cw_, top = row_ * ch_;
    std::vector<bool> row_painted;
    std::size_t j = q + 1;
    while (j < body.size()) {
      const char c = body[j];
      if (c == '"') {
        ++j;
        std::array<int, 4> v{};
        for (int k = 0; k < 4; ++k) {
          v[static_cast<std::size_t>(k)] = number(body, j);
          if (k < 3 && j < body.size() && body[j] == ';') ++j;
        }
        image.w = v[2];
        image.h = v[3];
      } else if (c == '#') {
        ++j;
        const int n = number(body, j);
        if (j < body.size() && body[j] == ';') {
          ++j;
          ASSERT_EQ(number(body, j), 2) << "RGB colours";
          std::array<int, 3> pc{};
          for (int& v : pc) {
            ASSERT_EQ(body[j], ';');
            ++j;
            v = number(body, j);
          }
          // Percent is coarser than 8 bits: the palette colour it stands for.
          int best = 1000;
          for (const Rgb& p : palette) {
            const int d = std::abs(p.r * 100 / 255 - pc[0]) + std::abs(p.g * 100 / 255 - pc[1]) +
                          std::abs(p.b * 100 / 255 - pc[2]);
            if (d < best) {
              best = d;
              registers[n] = (p.r << 16) | (p.g << 8) | p.b;
            }
          }
          EXPECT_LE(best, 3) << "register " << n << " is no palette colour";
        }
        colour = n;
      } else if (c == '!' || (c >= '?' && c <= '~')) {
        int repeat = 1;
        if (c == '!') {
          ++j;
          repeat = number(body, j);
          ASSERT_LT(j, body.size());
        }
        const int bits = body[j] - '?';
        ASSERT_TRUE(bits >= 0 && bits < 64) << body[j];
        ASSERT_TRUE(registers.contains(colour)) << "register " << colour << " used undefined";
        for (int k = 0; k < repeat; ++k, ++x) {
          for (int r = 0; r < 6; ++r) {
            if ((bits & (1 << r)) == 0) continue;
            const int y = band * 6 + r;
            paint(left + x, top + y, registers[colour]);
            if (static_cast<int>(row_painted.size()) <= y) row_painted.resize(y + 1);
            row_painted[static_cast<std::size_t>(y)] = true;
            EXPECT_LT(x, image.w) << "painted beyond the declared width";
          }
        }
        ++j;
        continue;
      } else if (c == '$') {
        x = 0;
        ++j;
      } else if (c == '-') {
        x = 0;
        ++band;
        ++j;
      } else {
        FAIL() << "unexpected sixel byte " << c;
      }
    }
    while (image.painted_h < static_cast<int>(row_painted.size()) &&
           row_painted[static_cast<std::size_t>(image.painted_h)]) {
      ++image.painted_h;
    }
    EXPECT_EQ(static_cast<int>(row_painted.size()), image.painted_h) << "an empty row inside";
    images_.push_back(image);
  }

  // "key=value,...;payload" commands; a=T with m=1 goes on in the next command.
  void kitty(const std::string& body) {
    ASSERT_EQ(body[0], 'G');
    const std::size_t semi = std::min(body.find(';'), body.size());
    std::map<std::string, std::string> keys;
    std::size_t j = 1;
    while (j < semi) {
      const std::size_t eq = body.find('=', j);
      const std::size_t comma = std::min(body.find(',', j), semi);
      keys[body.substr(j, eq - j)] = body.substr(eq + 1, comma - eq - 1);
      j = comma + 1;
    }
    if (!kitty_open_ && keys["a"] == "d") return;  // images deleted: none are placed yet
    if (!kitty_open_) {
      ASSERT_EQ(keys["a"], "T");
      kitty_keys_ = keys;
      kitty_payload_.clear();
      kitty_open_ = true;
    }
    EXPECT_EQ(keys["q"], "2") << "the terminal is asked not to answer";
    if (semi < body.size()) kitty_payload_ += body.substr(semi + 1);
    if (keys["m"] == "1") return;
    kitty_open_ = false;

    const std::vector<std::uint8_t> data = base64(kitty_payload_);
    const int w = std::stoi(kitty_keys_["s"]), h = std::stoi(kitty_keys_["v"]);
    ASSERT_EQ(kitty_keys_["f"], "24");
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    if (kitty_keys_["o"] == "z") {
      uLongf n = rgb.size();
      ASSERT_EQ(uncompress(rgb.data(), &n, data.data(), data.size()), Z_OK);
      ASSERT_EQ(n, rgb.size());
    } else {
      ASSERT_EQ(data.size(), rgb.size());
      rgb = data;
    }
    EXPECT_EQ(std::stoi(kitty_keys_["c"]) * cw_, w) << "whole cells across";
    EXPECT_EQ(std::stoi(kitty_keys_["r"]) * ch_, h) << "whole cells down";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
        paint(col_ * cw_ + x, row_ * ch_ + y, (p[0] << 16) | (p[1] << 8) | p[2]);
      }
    }
    images_.push_back(Image{col_, row_, w, h, h});
  }

  static std::vector<std::uint8_t> base64(const std::string& s) {
    std::vector<std::uint8_t> out;
    unsigned v = 0;
    int bits = 0;
    for (const char c : s) {
      int d = -1;
      if (c >= 'A' && c <= 'Z') d = c - 'A';
      if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
      if (c >= '0' && c <= '9') d = c - '0' + 52;
      if (c == '+') d = 62;
      if (c == '/') d = 63;
      if (d < 0) continue;
      v = (v << 6) | static_cast<unsigned>(d);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<std::uint8_t>(v >> bits));
      }
    }
    return out;
  }

  Size size_;
  int cw_, ch_;
  std::vector<std::int32_t> rgb_;
  std::vector<int> painted_;
  std::vector<Image> images_;
  int col_ = 0, row_ = 0;
  bool kitty_open_ = false;
  std::map<std::string, std::string> kitty_keys_;
  std::string kitty_payload_;
};

std::int32_t rgb_of(int index) {
  const Rgb c = palette[static_cast<std::size_t>(index)];
  return (c.r << 16) | (c.g << 8) | c.b;
}

// The figure sent as sixels and as kitty images, standing at its start-up size and at
// its smallest, at cell heights whose pixels are and are not multiples of the six-pixel
// sixel band, taken back into pixels: every pixel of the picture painted (no empty
// row), no image taller than its cells (no doubled row), both kinds of image the same
// picture, and that picture the frame's own scaled to the grid: each pixel the colour of
// a screen pixel under it, each drawn screen pixel shown, the figure in no more pieces
// than on the screen and as large.
TEST(Picture, ImagesShowTheFrameScaledToTheirCellsAtEveryCellHeight) {
  struct Figure {
    const char* name;
    Framebuffer frame;
  };
  const std::array<Figure, 2> figures{{
      {"scale 35 (start-up)", term_test::program_frame()},
      {"scale 11", term_test::program_frame("aaaaaaaa")},
  }};
  struct Cells {
    int cols, rows, cell_w;
  };
  for (const Figure& figure : figures) {
    const Framebuffer& frame = figure.frame;
    for (const Cells grid : {Cells{80, 25, 10}, Cells{40, 12, 7}}) {
      for (const int cell_h : {13, 16, 18, 22}) {
        SCOPED_TRACE(std::string(figure.name) + ", " + std::to_string(grid.cols) + "x" +
                     std::to_string(grid.rows) + " cells of " + std::to_string(grid.cell_w) + "x" +
                     std::to_string(cell_h) + " px");
        const Size size{grid.cols, grid.rows, grid.cols * grid.cell_w, grid.rows * cell_h};
        std::vector<PixelTerminal> shown;
        Layout l;
        for (const Pixels pixels : {Pixels::sixels, Pixels::kitty}) {
          Screen screen({pixels, Colours::direct});
          screen.resize(size);
          screen.write_text("(W) Walk    (T) Turn    (S) Stop    (J) Jump");
          std::string out;
          screen.draw(frame, out);
          l = screen.layout();
          // Past the clear of the screen: the images alone.
          const std::string clear = "\x1b[2J";
          const std::size_t at = out.find(clear);
          ASSERT_NE(at, std::string::npos);
          shown.emplace_back(size);
          shown.back().play(out.substr(at + clear.size()));
          if (HasFatalFailure()) return;
        }
        const PixelTerminal& sixels = shown[0];
        const PixelTerminal& kitty = shown[1];
        for (const auto& image : sixels.images()) {
          EXPECT_EQ(image.w % grid.cell_w, 0);
          EXPECT_EQ(image.h % cell_h, 0) << "an image of whole cells";
          EXPECT_EQ(image.painted_h, image.h) << "every row of the image painted, none beyond";
        }
        const int x0 = l.x * grid.cell_w, x1 = (l.x + l.w) * grid.cell_w;
        const int y0 = l.y * cell_h, y1 = (l.y + l.h) * cell_h;
        const int top = l.first_pixel_row;
        const double sx = 640.0 / (x1 - x0), sy = (480.0 - top) / (y1 - y0);
        Grid lit(x1 - x0, y1 - y0);
        int mismatched = 0;
        for (int y = 0; y < size.height_px; ++y) {
          for (int x = 0; x < size.width_px; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (!inside) {
              ASSERT_EQ(sixels.at(x, y), -1) << "sixels outside the picture at " << x << "," << y;
              ASSERT_EQ(kitty.at(x, y), -1) << "kitty outside the picture at " << x << "," << y;
              continue;
            }
            ASSERT_NE(sixels.at(x, y), -1) << "a sixel pixel left empty at " << x << "," << y;
            ASSERT_NE(kitty.at(x, y), -1) << "a kitty pixel left empty at " << x << "," << y;
            ASSERT_EQ(sixels.at(x, y), kitty.at(x, y)) << x << "," << y;
            if (sixels.at(x, y) != rgb_of(0)) lit.set(x - x0, y - y0);
            // The colour of one of the screen pixels under it, black where all are black.
            const int fx0 = static_cast<int>((x - x0) * sx);
            const int fy0 = top + static_cast<int>((y - y0) * sy);
            const int fx1 = std::min(static_cast<int>((x - x0 + 1) * sx) + 1, 640);
            const int fy1 = std::min(top + static_cast<int>((y - y0 + 1) * sy) + 1, 480);
            bool found = false;
            for (int fy = fy0; fy < fy1 && !found; ++fy) {
              for (int fx = fx0; fx < fx1 && !found; ++fx) {
                found = rgb_of(frame.at(fx, fy)) == sixels.at(x, y);
              }
            }
            if (!found) ++mismatched;
          }
        }
        EXPECT_EQ(mismatched, 0) << "pixels whose colour is under none of their screen pixels";

        // Each drawn screen pixel shows in a pixel over it, give or take one.
        const Grid pixels = drawn(frame, top);
        int lost = 0;
        for (int fy = 0; fy < pixels.h; ++fy) {
          for (int fx = 0; fx < pixels.w; ++fx) {
            if (!pixels.at(fx, fy)) continue;
            bool shows = false;
            const int ty1 = std::min(scaled(fy + 1, pixels.h, lit.h) + 1, lit.h);
            const int tx1 = std::min(scaled(fx + 1, pixels.w, lit.w) + 1, lit.w);
            for (int ty = std::max(scaled(fy, pixels.h, lit.h) - 1, 0); ty < ty1 && !shows; ++ty) {
              for (int tx = std::max(scaled(fx, pixels.w, lit.w) - 1, 0); tx < tx1 && !shows;
                   ++tx) {
                shows = lit.at(tx, ty);
              }
            }
            if (!shows) ++lost;
          }
        }
        EXPECT_EQ(lost, 0) << "drawn screen pixels shown by no pixel of the image";

        const auto screen_pieces = pixels.pieces();
        const auto pieces = lit.pieces();
        EXPECT_LE(pieces.size(), screen_pieces.size()) << "the figure broken";
        const Grid::Piece on_screen = extent(screen_pieces), in_image = extent(pieces);
        EXPECT_NEAR(in_image.x0, scaled(on_screen.x0, pixels.w, lit.w), 1);
        EXPECT_NEAR(in_image.y0, scaled(on_screen.y0, pixels.h, lit.h), 1);
        EXPECT_NEAR(in_image.x1, scaled(on_screen.x1 + 1, pixels.w, lit.w) - 1, 1);
        EXPECT_NEAR(in_image.y1, scaled(on_screen.y1 + 1, pixels.h, lit.h) - 1, 1);
      }
    }
  }
}

}  // namespace
}  // namespace platform::term
