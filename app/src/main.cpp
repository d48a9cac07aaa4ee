// stickwalk in a window.
#include "app/program.h"
#include "platform/device.h"
#include "platform/sdl_device.h"
#include "window_icon.h"

int main() {
  platform::SdlDevice device;
  device.set_icon(window_icon::pixels, window_icon::size);
  platform::install_device(&device);
  const int status = app::run();
  platform::install_device(nullptr);
  return status;
}
