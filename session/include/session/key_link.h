// A keys file's text as the part of a web address that follows `#keys=`: the page's
// Share link. It is `LENGTH.CHECK.TEXT`: the text's length in bytes, in decimal; its
// CRC-32 (that of PNG and zlib), as eight hexadecimal digits; and the text in base64url
// (RFC 4648, section 5: A-Z a-z 0-9 - _) without padding. No character of it is escaped
// in an address or means anything there, and a link cut short (by a mail program, a
// chat's preview, a copy that missed its end) or changed is told from a whole one
// instead of playing the start of a session.
//
// A link of the first form, the text alone in base64url (no '.'), still plays as it
// did: such links were shared before the length and check were added, and nothing in
// them tells whether they are whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/key_script.h"

namespace platform {

// The address part that opens `text` (a keys file's text).
std::string link_of_keys(std::string_view text);

// The keys of a link's part: its text decoded, checked and parsed as a keys file. False
// with a one-line reason: a link cut short or changed, a character that has no place in
// it, a link too long to hold a keys file the parser would take, or the parser's reason
// ("LINE: ...").
bool keys_of_link(std::string_view link, std::vector<ScriptKey>& keys, std::string& problem);

}  // namespace platform
