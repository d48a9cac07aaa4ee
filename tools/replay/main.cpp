// stickwalk-replay [OPTION]... KEY... (see --help)
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "replay.h"

int main(int argc, char** argv) {
  app::cli::hold_standard_streams();
  app::cli::use_locale();
  // The program's own name is left out, because the option parser in run puts one in front itself.
  std::vector<std::string> args(argv + 1, argv + argc);
  return replay::run(args, stdout, stderr);
}
