// stickwalk in a web page.
#include <chrono>
#include <string>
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
  page.follow({[&] { return saver.text(); }, [&] { return playing && player.playing(); },
               [&] {
                 // Ended where the session is, as one cut short there would be (the GIF's
                 // keys); nothing else holds the saver in the page, so the wait is none.
                 std::string text;
                 saver.text(text, true, std::chrono::steady_clock::now() + std::chrono::seconds(1));
                 return text;
               }});
  platform::install_device(&saver);
  platform::echo_console([&](std::string_view text) { page.write_text(text); });
  const int status = app::run();
  platform::install_device(nullptr);
  page.ended(status);
  return status;
}
