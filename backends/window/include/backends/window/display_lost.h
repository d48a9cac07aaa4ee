// The end of a session whose X server went away (it was stopped, or the user logged
// out): Xlib cannot go on without its connection and ends the process as soon as its
// handler returns, with a message of its own. The program is given its say first.
#pragma once

#include <functional>
#include <string>

namespace platform {

// `last_words` is called once, with the display's name, when the connection to the X
// server breaks, on whichever thread found it; the program then ends with status 1,
// its output flushed. It may write files and standard error, but must not touch the
// window: nothing reaches the server any more.
void on_display_lost(std::function<void(const std::string& display)> last_words);

}  // namespace platform
