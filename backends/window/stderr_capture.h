// What a library writes to standard error while a display is being opened. Xlib
// writes the server's refusal of a client ("Authorization required, but no
// authorization protocol specified") to standard error itself, and tells its caller
// no more than that the display could not be opened: taken in, those words become the
// cause in the program's own line, and nothing else is printed.
#pragma once

#include <string>

namespace platform {

class StderrCapture {
 public:
  // Sends standard error to memory from now on; where that cannot be done (standard
  // error closed, no memory file), it is left as it is and nothing is taken in.
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Standard error as it was, for a last line that must reach the user meanwhile
  // (STDERR_FILENO when nothing is taken in).
  int original() const;
  // Gives standard error back and returns what was written to it meanwhile.
  std::string finish();

 private:
  int saved_ = -1;
  int memory_ = -1;
};

}  // namespace platform
