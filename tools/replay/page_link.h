// The page's address that a share link begins with, as a browser writes it.
#pragma once

#include <string>
#include <string_view>

namespace replay {

// `url` (an http, https or file URL of the page) as the browser's address bar holds it
// once the page is open there, without its fragment: the scheme and the host in lower
// case, no default port, "/" for an empty path, and the characters a browser escapes in
// a path or a query escaped so (%20 for a space, each byte of a non-ASCII character as
// %XX). A share link is that and "#keys=...", the same characters as the page's Share
// makes there. False with a one-line reason when `url` is not such a URL.
bool page_address(std::string_view url, std::string& address, std::string& problem);

}  // namespace replay
