// A keys file's text as the part of a web address that follows `#keys=`: the page's
// Share link. The text in base64url (RFC 4648, section 5: A-Z a-z 0-9 - _), without
// padding, so that no character of it is escaped in an address or means anything there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/key_script.h"

namespace platform {

// The address part that opens `text` (a keys file's text).
std::string link_of_keys(std::string_view text);

// The keys of a link's part: its text decoded and parsed as a keys file. False with a
// one-line reason: a link too long to hold a keys file the parser would take, a
// character that is no base64url, or the parser's reason ("LINE: ...").
bool keys_of_link(std::string_view link, std::vector<ScriptKey>& keys, std::string& problem);

}  // namespace platform
