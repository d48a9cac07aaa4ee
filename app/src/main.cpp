// stickwalk in a window.
#include "app/program.h"
#include "platform/device.h"
#include "platform/sdl_device.h"

int main() {
  platform::SdlDevice device;
  platform::install_device(&device);
  const int status = app::run();
  platform::install_device(nullptr);
  return status;
}
