// stickwalk in a web page.
#include "app/program.h"
#include "platform/device.h"
#include "platform/web_device.h"

// Console text is routed to the device before run() prints the menu; ended() gets the status after
// the device is uninstalled.
int main() {
  platform::WebDevice device;
  platform::install_device(&device);
  platform::echo_console([&](std::string_view text) { device.write_text(text); });
  const int status = app::run();
  platform::install_device(nullptr);
  device.ended(status);
  return status;
}
