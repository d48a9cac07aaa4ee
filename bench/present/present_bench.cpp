// How long the window device takes to show a frame, in a real window on a private
// Xvfb: a figure is drawn, presented, erased, presented, moved on 10 px, and so on, as
// a walk does, first back to back and then 50 ms apart as in a real walk; every
// present() is timed on the steady clock, and the CPU time of this process and of the
// X server is read around the back-to-back run.
//
//   stickwalk-bench-present [--rows] [--quick]
//
// --rows prints one TSV line per figure (name, measured, target, verdict); without it
// the same figures come as a readable report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "backends/window/sdl_device.h"
#include "painter.h"
#include "platform/device.h"
#include "platform/keys.h"
#include "standing_pose.h"
#include "xsession/proc.h"
#include "xsession/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double target_median_ms = 1.0;

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// User plus system time of another process, from /proc.
double other_cpu_ms(pid_t pid) {
  return xsession::proc::cpu_seconds(pid) * 1e3;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Result {
  std::vector<double> walk_ms;   // each present of the walk, back to back
  std::vector<double> paced_ms;  // the same, 50 ms apart as in a real walk
  std::vector<double> whole_ms;  // presents where every pixel changed
  double cpu_per_present_ms = 0;
  double server_cpu_per_present_ms = 0;
};

Result run(platform::SdlDevice& device, pid_t server, int poses, int paced, int wholes) {
  Result result;
  auto frame = std::make_unique<platform::Framebuffer>();
  platform::KeyBuffer keys;
  platform::detail::Painter painter(*frame);
  painter.set_thickness(3);
  platform::fixtures::PainterCanvas canvas{painter};

  auto timed_present = [&](std::vector<double>& into) {
    const auto t0 = Clock::now();
    device.present(*frame, canvas.changed);
    canvas.changed = {};
    into.push_back(Ms(Clock::now() - t0).count());
    device.poll(keys);  // window events, as the program's waits handle them
  };
  auto pose = [&](int i, std::vector<double>& into, bool pace) {
    // Across the screen and a little beyond both edges, then back to the start.
    const int dx = (i * 10) % 800 - 400;
    painter.set_color(15);
    platform::fixtures::standing_pose(canvas, dx);
    timed_present(into);
    // At the walk's pace caches and the server go cold between presents; the device's
    // own timed wait handles window events meanwhile, as the program's holds do.
    if (pace) device.wait_until(device.now() + std::chrono::milliseconds(50), keys);
    painter.set_color(0);
    platform::fixtures::standing_pose(canvas, dx);
    timed_present(into);
    if (pace) device.wait_until(device.now() + std::chrono::milliseconds(50), keys);
  };

  // Settle: the first frame may still be a full repaint of a new window.
  device.present(*frame, platform::whole_screen);
  device.poll(keys);

  result.walk_ms.reserve(static_cast<std::size_t>(poses) * 2);
  const double cpu0 = process_cpu_ms();
  const double server0 = other_cpu_ms(server);
  for (int i = 0; i < poses; ++i) pose(i, result.walk_ms, false);
  const double cpu1 = process_cpu_ms();
  const double server1 = other_cpu_ms(server);
  const auto presents = static_cast<double>(result.walk_ms.size());
  result.cpu_per_present_ms = (cpu1 - cpu0) / presents;
  result.server_cpu_per_present_ms = (server1 - server0) / presents;

  for (int i = 0; i < paced; ++i) pose(i, result.paced_ms, true);
  for (int i = 0; i < wholes; ++i) {
    frame->pixels.fill(static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0));
    canvas.changed = platform::whole_screen;
    timed_present(result.whole_ms);
  }
  return result;
}

std::string ms_text(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", ms);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  bool rows = false, quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rows") {
      rows = true;
    } else if (arg == "--quick") {
      quick = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rows] [--quick]\n", argv[0]);
      return 2;
    }
  }

  std::unique_ptr<xsession::XServer> x;
  try {
    x = std::make_unique<xsession::XServer>("/dev/null");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stickwalk-bench-present: %s (is the xvfb package installed?)\n",
                 e.what());
    return 1;
  }
  const xsession::XServer& server = *x;
  std::string error;
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");

  platform::SdlDevice device;
  if (!device.open(error)) {
    std::fprintf(stderr, "stickwalk-bench-present: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  const Result r =
      run(device, server.pid(), quick ? 300 : 3000, quick ? 10 : 100, quick ? 20 : 100);
  device.close();

  const double median = percentile(r.walk_ms, 0.5);
  const double p99 = percentile(r.walk_ms, 0.99);
  const double whole = percentile(r.whole_ms, 0.5);
  const double paced = percentile(r.paced_ms, 0.5);
  const double paced99 = percentile(r.paced_ms, 0.99);
  // A walk shows ten poses a second, each presented drawn and then erased.
  const double walk_share = r.cpu_per_present_ms * 20 / 1000 * 100;
  const bool met = median <= target_median_ms;

  if (rows) {
    std::printf("present, changed region (median)\t%s\t≤ 1 ms\t%s\n", ms_text(median).c_str(),
                met ? "met" : "missed");
    std::printf("present, changed region (p99)\t%s\t-\tinfo\n", ms_text(p99).c_str());
    std::printf("present, changed region at the walk's pace (median)\t%s\t-\tinfo\n",
                ms_text(paced).c_str());
    std::printf("present, changed region at the walk's pace (p99)\t%s\t-\tinfo\n",
                ms_text(paced99).c_str());
    std::printf("present, whole screen changed (median)\t%s\t-\tinfo\n", ms_text(whole).c_str());
    std::printf("present, CPU of this process per present\t%s\t-\tinfo\n",
                ms_text(r.cpu_per_present_ms).c_str());
    std::printf("present, CPU of the X server per present\t%s\t-\tinfo\n",
                ms_text(r.server_cpu_per_present_ms).c_str());
    std::printf("present, CPU share at 20 presents/s\t%.2f %%\t-\tinfo\n", walk_share);
  } else {
    std::printf("Presenting a walk in a %s window on Xvfb (%zu presents, %zu whole-screen):\n",
                "1280x960", r.walk_ms.size(), r.whole_ms.size());
    std::printf("  changed region: median %s, p99 %s (target: median at most 1 ms, %s)\n",
                ms_text(median).c_str(), ms_text(p99).c_str(), met ? "met" : "missed");
    std::printf("  at the walk's pace, 50 ms apart (%zu presents): median %s, p99 %s\n",
                r.paced_ms.size(), ms_text(paced).c_str(), ms_text(paced99).c_str());
    std::printf("  whole screen changed: median %s\n", ms_text(whole).c_str());
    std::printf("  CPU per present: %s here, %s in the X server\n",
                ms_text(r.cpu_per_present_ms).c_str(),
                ms_text(r.server_cpu_per_present_ms).c_str());
    std::printf("  at 20 presents a second that is %.2f %% of a core here\n", walk_share);
  }
  return 0;
}
