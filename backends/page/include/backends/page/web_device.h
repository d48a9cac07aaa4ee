// The page back end: the screen in a canvas of a web page, the keyboard from the page's
// key events and its on-screen buttons, the clock from performance.now(). Built with
// emscripten; the program's blocking waits yield to the browser (ASYNCIFY), so the page
// stays live while a pose is held or a key is awaited. Nothing here needs emscripten's
// headers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "session/key_script.h"

namespace platform {

class WebDevice final : public Device {
 public:
  WebDevice();
  ~WebDevice() override;
  WebDevice(const WebDevice&) = delete;
  WebDevice& operator=(const WebDevice&) = delete;

  // Takes the page's canvas (id "screen") and its 2D context, clears it to black and
  // starts taking keys. Fails when the page has no such canvas or the browser gives
  // it no 2D context.
  bool open(std::string& reason) override;
  // Gives the keys back to the browser; the canvas keeps the last frame.
  void close() override;

  // Converts the rectangle that changed since the last frame and puts it into the
  // canvas with one putImageData.
  void present(const Framebuffer& frame, Rect changed) override;

  Time now() override;
  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;

  // Console text for the page (and its console), piece by piece (see echo_console).
  void write_text(std::string_view text);

  // The keys the page was asked to play: those of the `#keys=` link in its address, or
  // of the keys file the person opened. False when there are none; a link or file that
  // cannot be played is said in one line under the canvas, and counts as none.
  bool keys_to_play(std::vector<ScriptKey>& keys);

  // What the page asks of the session while the program runs: its keys so far, as a
  // keys file's text (Share, Save), whether a played session still plays, and the keys
  // ended where the session is now (the GIF's).
  struct Session {
    std::function<std::string()> keys;
    std::function<bool()> playing;
    std::function<std::string()> keys_to_now;
  };
  void follow(Session session);

  // Tells the page that the program has ended, with its exit status, and gives it the
  // session's last keys; the session followed is let go.
  void ended(int status);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
