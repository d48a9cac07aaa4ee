// The window back end: the screen in a desktop window (SDL2), the keyboard from its
// events, the steady clock. SDL stays inside this back end; nothing here needs its
// headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device.h"

namespace platform {

// How the window opens and shows the screen.
struct WindowOptions {
  // The window's size as a multiple of 640x480, every pixel a whole block in the
  // window and in full screen. 0 (and not `fit`): the window opens at the largest whole
  // scale at which it and its frame fit the desktop's usable area, as for `fit` only
  // where not even scale 1 fits; full screen (and a window the user resized) shows the
  // largest whole scale unless that leaves more than a quarter of the height unused.
  int scale = 0;
  // The screen fills the window with its aspect kept, scaled smoothly, rather than by
  // the largest whole number; the window opens as large as the desktop allows.
  bool fit = false;
  bool fullscreen = false;
};

class SdlDevice final : public Device {
 public:
  explicit SdlDevice(const WindowOptions& options = {});
  ~SdlDevice() override;
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  // What the program keeps that needs no display (its recording, its keys) is
  // completed by `last_words` when the window cannot be closed: the connection to the X
  // server is lost, or the server does not answer when a quit signal asks the program to
  // end. The device then ends the process with one line on standard error, which
  // `last_words` completes ("; the recording so far is saved as ..."); it is called
  // once, on whichever thread found the display gone, with a deadline for its own waits,
  // and must not touch the window. Set it before the window opens.
  using LastWords = std::function<std::string(std::chrono::steady_clock::time_point deadline)>;
  void on_cut_short(LastWords last_words);

  // The picture the desktop shows for the window: size×size straight RGBA pixels, rows
  // top down. Takes effect when the window opens, and the pixels must last until then.
  void set_icon(const std::uint8_t* rgba, int size);

  // Opens a window titled "stickwalk" showing a black screen, sized as the options
  // say. Fails when there is no display a person can see:
  // SDL's invisible drivers count only when chosen through SDL_VIDEODRIVER.
  bool open(std::string& reason) override;
  void close() override;

  // Shows the frame, converting only the changed part, and shows it again whenever the
  // window needs repainting.
  void present(const Framebuffer& frame, Rect changed) override;

  Time now() override;
  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;
  int quit_signal() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
