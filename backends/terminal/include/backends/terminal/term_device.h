// A device that draws the screen in the terminal the program runs in, and reads the
// keyboard from it in raw mode. The terminal is given back as it was on every way out:
// a quit key, SIGINT, SIGTERM, SIGHUP, SIGQUIT or an error; SIGTSTP gives it back until
// SIGCONT, and SIGWINCH fits the picture to the new size.
#pragma once

#include <memory>
#include <string>

#include "platform/device.h"

namespace platform {

class TermDevice final : public Device {
 public:
  TermDevice();
  ~TermDevice() override;
  TermDevice(const TermDevice&) = delete;
  TermDevice& operator=(const TermDevice&) = delete;

  // Whether standard output is a terminal large enough for the menu line and the
  // figure; when it is not, a one-line reason.
  static bool usable(std::string& reason);

  bool open(std::string& reason) override;
  void close() override;
  void present(const Framebuffer& frame, Rect changed) override;
  Time now() override;
  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;
  int quit_signal() const override;
  // Console text, to become part of the picture (see echo_console).
  void write_text(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
