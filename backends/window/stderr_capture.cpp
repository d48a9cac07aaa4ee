/*
 * Points standard error at an in-memory file and keeps a duplicate of the old descriptor in
 * saved_, which is negative while no capture is active, so finish() may be called again, or by the
 * destructor, and then returns an empty string.
 */
#include "stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) return;
  memory_ = ::memfd_create("stickwalk-stderr", MFD_CLOEXEC);
  if (memory_ < 0 || ::dup2(memory_, STDERR_FILENO) < 0) {
    if (memory_ >= 0) ::close(memory_);
    ::close(saved_);
    memory_ = saved_ = -1;
  }
}

StderrCapture::~StderrCapture() {
  finish();
}

int StderrCapture::original() const {
  return saved_ >= 0 ? saved_ : STDERR_FILENO;
}

std::string StderrCapture::finish() {
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread takes its own offset, because the one shared with standard error stands at the end
    // after the writes.
    const ssize_t n = ::pread(memory_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(memory_);
  memory_ = -1;
  return text;
}

}  // namespace platform
