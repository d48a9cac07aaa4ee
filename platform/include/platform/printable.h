// Text from outside the program (a key script token, a path) as it may stand in a
// one-line message on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `text` with its control bytes and every byte that is not part of well-formed UTF-8
// escaped as in a trace line (\n, \t, \xHH, and \\ for a backslash, so that an escape
// is never mistaken for the characters of one), so that it can neither break the line
// nor reach the terminal as a control sequence; a double quote is shown as itself. Cut
// with "..." once it would be
// longer than `limit` characters. Characters beyond ASCII are kept as they are when
// the locale's character set (LC_CTYPE, as set by setlocale) is UTF-8, and escaped
// byte by byte otherwise; the C1 controls (U+0080 to U+009F) are escaped always.
std::string printable(std::string_view text, std::size_t limit = 80);

// A path (or a library's reason, which may quote one) as printable() shows it, cut only
// past PATH_MAX characters: any path the system takes is shown whole, since the user
// must be able to tell which file was meant, and the line still has an end.
std::string printable_path(std::string_view text);

}  // namespace platform
