// The cost of drawing and erasing one pose of the figure: the rasterizer alone, the same
// calls through the services on a device that shows nothing and never waits, and, when
// cairo is there, the same shapes stroked by cairo into a surface of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numbers>

#include "painter.h"
#include "platform/device.h"
#include "platform/graphics.h"
#include "standing_pose.h"

#ifdef STICKWALK_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using platform::fixtures::PainterCanvas;
using platform::fixtures::standing_pose;

struct ServicesCanvas {
  void circle(int x, int y, int r) { platform::circle(x, y, r); }
  void line(int x1, int y1, int x2, int y2) { platform::line(x1, y1, x2, y2); }
  void arc(int x, int y, int a, int b, int r) { platform::arc(x, y, a, b, r); }
};

// Argument: how far the pose is moved; 0 is on screen, 300 is half off the right edge.
void BM_RasterizePose(benchmark::State& state) {
  auto fb = std::make_unique<platform::Framebuffer>();
  platform::detail::Painter painter(*fb);
  painter.set_thickness(3);
  PainterCanvas canvas{painter};
  const int dx = static_cast<int>(state.range(0));
  for (auto _ : state) {
    painter.set_color(15);
    standing_pose(canvas, dx);
    painter.set_color(0);
    standing_pose(canvas, dx);
    benchmark::DoNotOptimize(fb->pixels.data());
  }
  state.SetLabel("draw + erase, 18 shapes each");
}
BENCHMARK(BM_RasterizePose)->Arg(0)->Arg(300)->Arg(1000);

class NullDevice final : public platform::Device {
 public:
  bool open(std::string&) override { return true; }
  void close() override {}
  void present(const platform::Framebuffer&, platform::Rect) override {}
  platform::Time now() override { return {}; }
  void wait_until(platform::Time, platform::KeyBuffer&) override {}
  void poll(platform::KeyBuffer&) override {}
  void wait_key(platform::KeyBuffer& keys) override { keys.push_char('x'); }
};

void BM_PoseThroughServices(benchmark::State& state) {
  NullDevice device;
  platform::install_device(&device);
  int driver = 0, mode = 0;
  platform::initgraph(&driver, &mode, "");
  platform::setlinestyle(0, 0, 3);
  ServicesCanvas canvas;
  for (auto _ : state) {
    platform::setcolor(15);
    standing_pose(canvas, 0);
    platform::setcolor(0);  // presents the pose (to nowhere) and holds (not at all)
    standing_pose(canvas, 0);
    benchmark::DoNotOptimize(platform::kbhit());
  }
  platform::closegraph();
  platform::install_device(nullptr);
}
BENCHMARK(BM_PoseThroughServices);

// Shapes far larger than the screen: the cost follows the visible rows, not the radius.
void BM_HugeCircle(benchmark::State& state) {
  auto fb = std::make_unique<platform::Framebuffer>();
  platform::detail::Painter painter(*fb);
  painter.set_thickness(3);
  for (auto _ : state) {
    painter.draw_circle(320, 32767, 32767 - 240);
    painter.draw_arc(-32768, 240, 300, 60, 32767);
    benchmark::DoNotOptimize(fb->pixels.data());
  }
}
BENCHMARK(BM_HugeCircle);

#ifdef STICKWALK_HAVE_CAIRO

constexpr int screen_w = platform::Framebuffer::width;
constexpr int screen_h = platform::Framebuffer::height;

// The pose's calls as cairo strokes, 3 px wide, without antialiasing. Pixel (i, j) of a
// cairo surface covers [i, i + 1) x [j, j + 1), so shapes are moved by half a pixel to
// centre them on the pixels the rasterizer would use. The rasterizer's angles run
// counter-clockwise with y up; cairo's run clockwise on screen, hence the negated angles
// and cairo_arc_negative.
struct CairoCanvas {
  cairo_t* cr;
  bool batch = false;  // one path for the whole pose, stroked once, instead of one per call

  void circle(int x, int y, int r) {
    begin();
    cairo_arc(cr, x + 0.5, y + 0.5, r, 0, 2 * std::numbers::pi);
    end();
  }
  void line(int x1, int y1, int x2, int y2) {
    begin();
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
    end();
  }
  void arc(int x, int y, int a, int b, int r) {
    begin();
    constexpr double radians = std::numbers::pi / 180;
    cairo_arc_negative(cr, x + 0.5, y + 0.5, r, -a * radians, -b * radians);
    end();
  }
  void begin() {
    if (batch) {
      cairo_new_sub_path(cr);
    } else {
      cairo_new_path(cr);
    }
  }
  void end() {
    if (!batch) cairo_stroke(cr);
  }
};

struct CairoScreen {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, screen_w, screen_h);
  cairo_t* cr = cairo_create(surface);

  CairoScreen() {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 3);
  }
  ~CairoScreen() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoScreen(const CairoScreen&) = delete;
  CairoScreen& operator=(const CairoScreen&) = delete;

  // Both replace what the strokes cover: with full coverage to draw, with none to erase.
  // (CAIRO_OPERATOR_CLEAR would be the obvious eraser, but cairo 1.16 leaves the pixels
  // of straight unantialiased strokes behind with it.)
  void draw(bool batch) { pose(1, batch); }
  void erase(bool batch) { pose(0, batch); }

  std::size_t lit_pixels() {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::size_t lit = 0;
    for (int y = 0; y < screen_h; ++y) {
      lit += static_cast<std::size_t>(std::count_if(data + y * stride, data + y * stride + screen_w,
                                                    [](unsigned char a) { return a; }));
    }
    return lit;
  }

 private:
  void pose(double alpha, bool batch) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    CairoCanvas canvas{cr, batch};
    standing_pose(canvas, 0);
    if (batch) cairo_stroke(cr);
  }
};

std::size_t painter_lit_pixels() {
  auto fb = std::make_unique<platform::Framebuffer>();
  platform::detail::Painter painter(*fb);
  painter.set_thickness(3);
  PainterCanvas canvas{painter};
  standing_pose(canvas, 0);
  return static_cast<std::size_t>(
      std::count_if(fb->pixels.begin(), fb->pixels.end(), [](std::uint8_t c) { return c != 0; }));
}

// Argument 0: one stroke per call, as the program makes its calls; 1: the whole pose as
// one path and one stroke, cairo's most favourable use (for information).
void BM_CairoPose(benchmark::State& state) {
  const bool batch = state.range(0) != 0;
  CairoScreen screen;
  // The pixel counts show that both draw shapes of the same size; erasing must leave
  // nothing behind, or the comparison would be of different work.
  screen.draw(batch);
  const std::size_t lit = screen.lit_pixels();
  screen.erase(batch);
  if (screen.lit_pixels() != 0) {
    state.SkipWithError("cairo's erase left pixels behind");
    return;
  }
  for (auto _ : state) {
    screen.draw(batch);
    screen.erase(batch);
    cairo_surface_flush(screen.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(screen.surface));
  }
  state.counters["lit_px"] = static_cast<double>(lit);
  state.counters["painter_lit_px"] = static_cast<double>(painter_lit_pixels());
  state.SetLabel(batch ? "draw + erase, one stroke per pose" : "draw + erase, one stroke per call");
}
BENCHMARK(BM_CairoPose)->Arg(0)->Arg(1);

#endif

}  // namespace
