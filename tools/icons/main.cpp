// stickwalk-icons DIR SOURCE: draws the standing figure as the program starts (with its
// own pose code and rasterizer, on the trace device) and makes the program's icons from
// it: DIR/NxN/apps/stickwalk.png for each desktop size, and SOURCE, a C++ file holding
// the pixels of the icon the window shows.
#include <cstdio>
#include <filesystem>
#include <string>

#include "backends/trace/trace.h"
#include "backends/window/window_icon.h"
#include "figure/poses.h"
#include "icon.h"
#include "platform/device.h"
#include "platform/graphics.h"
#include "session/output_file.h"

namespace {

constexpr int desktop_sizes[] = {16, 32, 48, 64, 128, 256};

platform::Framebuffer standing_figure() {
  platform::TraceDevice device(nullptr);
  platform::install_device(&device);
  int driver = platform::detect;
  int mode = 0;
  platform::initgraph(&driver, &mode, "");
  platform::setlinestyle(0, 0, 3);
  platform::setcolor(platform::white);
  // Scale 35 with the head's centre at (320, 200): the figure as the program starts.
  figure::draw(figure::Pose::stride, figure::Facing::right, 35, 320, 200);
  platform::Framebuffer frame = platform::screen();
  platform::closegraph();
  platform::install_device(nullptr);
  return frame;
}

bool write_source(const platform::RgbaImage& icon, const std::string& path, std::string& error) {
  std::string text =
      "// Made by stickwalk-icons at build time: the window's icon, RGBA.\n"
      "#include \"backends/window/window_icon.h\"\n\n"
      "namespace window_icon {\n\n"
      "const std::uint8_t pixels[size * size * 4] = {\n";
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    text += std::to_string(icon.pixels[i]) + (i % 16 == 15 ? ",\n" : ",");
  }
  text += "};\n\n}  // namespace window_icon\n";
  return platform::write_output_file(path, text, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stickwalk-icons DIR SOURCE\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const platform::Framebuffer frame = standing_figure();
  for (const int size : desktop_sizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path apps = dir / name / "apps";
    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    std::string error;
    if (ec ||
        !platform::write_png(platform::make_icon(frame, size), apps / "stickwalk.png", error)) {
      std::fprintf(stderr, "stickwalk-icons: %s\n",
                   ec ? (apps.string() + ": " + ec.message()).c_str() : error.c_str());
      return 1;
    }
  }
  std::string error;
  if (!write_source(platform::make_icon(frame, window_icon::size), argv[2], error)) {
    std::fprintf(stderr, "stickwalk-icons: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
