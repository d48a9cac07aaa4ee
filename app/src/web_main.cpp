// stickwalk in a web page.
#include <vector>

#include "app/program.h"
#include "backends/page/web_device.h"
#include "platform/device.h"
#include "session/key_session.h"

int main() {
  platform::WebDevice page;
  // The keys of a link or an opened file play first; the session's own keys, played and
  // typed alike, are kept for the page's Share and Save.
  std::vector<platform::ScriptKey> played;
  const bool playing = page.keys_to_play(played);
  platform::KeyPlayer player(page, played);
  platform::KeySaver saver(player);
  page.follow({[&] { return saver.text(); }, [&] { return playing && player.playing(); }});
  platform::install_device(&saver);
  platform::echo_console([&](std::string_view text) { page.write_text(text); });
  const int status = app::run();
  platform::install_device(nullptr);
  page.ended(status);
  return status;
}
