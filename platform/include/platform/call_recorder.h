// Recording the service calls: a layer over the services, beside whichever device is
// installed, that takes one line of text per call: `name(arg,arg)`, integers in
// decimal, text in double quotes with escapes, and `getch()=N`, `kbhit()=N` with the
// result. Console text is recorded as `cout("...")`. Tests and the replay tool use it.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

class CallRecorder {
 public:
  virtual ~CallRecorder() = default;
  // One line, without its line end.
  virtual void record(std::string_view line) = 0;
};

// Writes each line to a stdio stream.
class StreamCallRecorder final : public CallRecorder {
 public:
  explicit StreamCallRecorder(std::FILE* out) : out_(out) {}
  void record(std::string_view line) override;

 private:
  std::FILE* out_;
};

// Sends a line for every service call to the recorder (nullptr: none) until it is
// detached or another device is installed. The recorder is not owned.
void install_call_recorder(CallRecorder* recorder);

}  // namespace platform
