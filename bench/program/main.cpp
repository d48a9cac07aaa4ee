// stickwalk-bench-program: the whole program in a private X server, measured as a
// person would meet it. CPU use idle and walking, and peak memory, of the real
// stickwalk; pose holds, key-to-frame times and start-up from stickwalk-timed, which
// logs when each frame was shown. Keys go in through XTest, timed on the same clock.
//
//   stickwalk-bench-program [--rows] [--quick] [--keep]
//
// --rows prints name<TAB>measured<TAB>target<TAB>verdict lines; --quick uses short
// intervals and one run of each kind; --keep leaves the logs of the run in its work
// directory (named on standard error). Missed targets are reported, never an error.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "measurements.h"
#include "report.h"
#include "scenarios.h"

namespace bench_program {
namespace {

int usage() {
  std::fprintf(stderr, "usage: stickwalk-bench-program [--rows] [--quick] [--keep]\n");
  return 2;
}

int bench(int argc, char** argv) {
  bool want_rows = false, quick = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      want_rows = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      return usage();
    }
  }
  const Config& config = quick ? quick_config : full_config;
  const Expected expected = expected_frames();

  char dir_template[] = "/tmp/stickwalk-bench-program-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("cannot make a work directory");
  const fs::path dir = dir_template;
  // The work directory is kept when a run fails, for its logs.
  Samples samples;
  {
    xsession::XServer x((dir / "xvfb.log").string());
    Screen screen(x.display());
    {
      ReferenceSleeper sleeper(samples.machine_late_ms);
      for (int i = 0; i < config.timed_runs; ++i) {
        measure_timed(run_timed(x, screen, dir, i, config), expected, samples);
      }
    }
    // Recording runs interleaved with the plain ones, so that both see the same machine.
    for (int i = 0; i < config.cpu_runs; ++i) {
      measure_cpu(run_cpu(x, screen, dir, i, config), samples);
      measure_recording(run_recording(x, screen, dir, i, config), samples);
    }
  }
  {
    // Walks at each window scale in a server large enough for the fit, each scale
    // first in its turn, a bare sleeper and the server read beside every one.
    xsession::XServer x((dir / "xvfb-scales.log").string(), scales_screen);
    Screen screen(x.display());
    const std::size_t n = window_scales().size();
    samples.scales.resize(n);
    for (int i = 0; i < config.scale_runs; ++i) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t scale = (k + static_cast<std::size_t>(i)) % n;
        measure_scale(run_scale(x, screen, dir, i, scale, config), samples);
      }
    }
    // The system calls are counted where strace can be had and can trace; without it
    // the rows say so and the rest of the report stands.
    if (!strace_available()) {
      samples.calls_not_measured = "not measured: strace is not installed";
    } else {
      try {
        for (std::size_t k = 0; k < n; ++k) {
          measure_traced(run_traced(x, screen, dir, k, config), samples);
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "stickwalk-bench-program: the traced walk failed: %s\n", e.what());
        samples.calls_not_measured = "not measured: the traced walk failed";
      }
    }
  }
  if (keep) {
    std::fprintf(stderr, "stickwalk-bench-program: logs kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }

  const std::vector<Row> table = rows(samples, config);
  if (want_rows) {
    print_rows(table);
  } else {
    print_report(table, samples, config);
  }
  return 0;
}

}  // namespace
}  // namespace bench_program

int main(int argc, char** argv) {
  try {
    return bench_program::bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stickwalk-bench-program: %s\n", e.what());
    return 1;
  }
}
