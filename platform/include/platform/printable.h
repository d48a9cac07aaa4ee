// Text from outside the program (a key script token, a path) as it may stand in a
// one-line message on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `text` with every byte outside printable ASCII escaped as in a trace line (\n, \t,
// \xHH), so that it can neither break the line nor reach the terminal as a control
// sequence, and cut with "..." once it would be longer than `limit` characters.
std::string printable(std::string_view text, std::size_t limit = 80);

}  // namespace platform
