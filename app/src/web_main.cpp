// stickwalk in a web page.
#include "app/program.h"
#include "platform/device.h"
#include "platform/key_session.h"
#include "platform/web_device.h"

int main() {
  platform::WebDevice page;
  // The session's keys are kept as it goes, for the page's Save.
  platform::KeySaver saver(page);
  page.keep_keys([&] { return saver.text(); });
  platform::install_device(&saver);
  platform::echo_console([&](std::string_view text) { page.write_text(text); });
  const int status = app::run();
  platform::install_device(nullptr);
  page.ended(status);
  return status;
}
