/*
 * Reads a process's CPU time and memory from the text files under /proc, afresh at each call and
 * with nothing kept between calls. The two CPU readings go through C++ streams and strings, while
 * the memory reading uses stack buffers and plain system calls. The figures are running totals or
 * current values, so CPU use over an interval is the difference of two readings.
 */
#include "xsession/proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace xsession::proc {
namespace {

std::string proc_dir(pid_t pid) {
  return "/proc/" + std::to_string(pid);
}

}  // namespace

double cpu_seconds(pid_t pid) {
  std::ifstream in(proc_dir(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may hold spaces; the fields after it do not.
  const auto close = text.rfind(')');
  // An unreadable file gives an empty text, which has no parenthesis and ends here. Otherwise the
  // next field starts two characters on, past the parenthesis and a space.
  if (close == std::string::npos || close + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Field 3 (state) comes first; utime and stime are fields 14 and 15.
  int n = 3;
  // n reaches 16 only when both times have been read; a text that ends early leaves it at 15 or
  // below, which the test after the loop turns into -1.
  for (; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  if (n <= 15) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double run_time_seconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  // With an error code the constructor does not throw, so a process that is gone gives an empty
  // range and a total of 0, not -1. Threads that have ended are no longer listed, so the sum can
  // fall between two readings.
  for (const auto& task : std::filesystem::directory_iterator(proc_dir(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

long status_kib(pid_t pid, const char* field) {
  char path[64];
  if (pid == 0) {
    std::snprintf(path, sizeof path, "/proc/self/status");
  } else {
    std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(pid));
  }
  char text[8192];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text + used, sizeof text - 1 - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (used == sizeof text - 1) break;
  }
  ::close(fd);
  text[used] = '\0';
  // Each field starts a line: "VmHWM:\t   12345 kB".
  const std::size_t length = std::strlen(field);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    // The colon must follow at once, so asking for "Vm" does not match the line "VmHWM:".
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      char* end = nullptr;
      const long kib = std::strtol(line + length + 1, &end, 10);
      // strtol skips the tab and spaces itself; an end that has not moved means there was no
      // number.
      return end != line + length + 1 ? kib : -1;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return -1;
}

}  // namespace xsession::proc
