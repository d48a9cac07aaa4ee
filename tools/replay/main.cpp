// stickwalk-replay [OPTION]... KEY... (see --help)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "replay.h"

int main(int argc, char** argv) {
  // A standard stream that was closed keeps its number taken, read-only, so that
  // writes to it fail (and are reported) instead of landing in the first file the
  // tool opens, which would get that number.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0 && null != fd) ::close(null);
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return replay::run(args, stdout, stderr);
}
