// The cost of drawing and erasing one pose of the figure: the rasterizer alone, and the
// same calls through the services on a device that shows nothing and never waits.
#include <benchmark/benchmark.h>

#include <memory>

#include "painter.h"
#include "platform/device.h"
#include "platform/graphics.h"
#include "standing_pose.h"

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
  void present(const platform::Framebuffer&) override {}
  platform::Time now() override { return {}; }
  void wait_until(platform::Time, platform::KeyBuffer&) override {}
  void poll(platform::KeyBuffer&) override {}
  void wait_key(platform::KeyBuffer& keys) override { keys.push_char('x'); }
  void write_stdout(std::string_view) override {}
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

}  // namespace
