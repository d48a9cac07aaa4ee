/*
 * Rewrites a page's URL the way a browser's address bar shows it, working from left to right.
 * page_address trims and checks the text, settles the scheme and cuts off the fragment, then hands
 * the authority to append_authority and the path and query to append_escaped, which append to the
 * same output string. The default port chosen from the scheme, -1 for file, also tells the later
 * steps which rules apply. A refusal leaves a one-line reason in problem and an empty address.
 */
#include "page_link.h"

#include <algorithm>
#include <charconv>

namespace replay {
namespace {

// These tests compare ASCII ranges, so they hold in any locale, and a byte of 0x80 or more matches
// none of them even where char is signed.
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Appends `text` with the bytes a browser escapes in that part of an address as %XX:
// spaces, bytes outside ASCII, and the part's own few (a path's, or a query's).
void append_escaped(std::string& out, std::string_view text, std::string_view escaped) {
  constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Unsigned, or a byte such as 0xC3 could be negative and index outside hex; here it gives
    // "%C3". A '%' is in neither caller's set, so a "%20" already in the URL is not escaped twice.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || escaped.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += ch;
    }
  }
}

// The authority after "//": [userinfo@]host[:port], appended as a browser writes it.
bool append_authority(std::string& out, std::string_view authority, bool needs_host,
                      int default_port, std::string& problem) {
  // Userinfo comes off first, so that the colon in "user:pw@host" is not taken for the port's.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.append(authority.substr(0, at + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    // An IPv6 address, whose colons are not the port's.
    const auto close = host.find(']');
    if (close == std::string_view::npos) {
      problem = "its host '[' has no closing ']'";
      return false;
    }
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && !port.starts_with(':')) {
      problem = "its host is followed by something other than a port";
      return false;
    }
    if (!port.empty()) port.remove_prefix(1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (needs_host && host.empty()) {
    problem = "it names no host";
    return false;
  }
  const bool ipv6 = host.starts_with('[');
  // An IPv6 host still has both brackets here, so its size is at least 2 and the subtraction
  // cannot wrap.
  for (const char c : ipv6 ? host.substr(1, host.size() - 2) : host) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      problem = "its host is not written in ASCII (give a name's xn-- form)";
      return false;
    }
    const bool bad =
        ipv6 ? !(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')
             : std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos;
    if (bad) {
      problem = std::string("its host holds '") + c + "'";
      return false;
    }
  }
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(), lower);
  // A file URL's "localhost" is this machine, which a browser writes as no host at all.
  if (default_port < 0 && name == "localhost") name.clear();
  out += name;
  if (port.empty()) return true;  // "host:" is the default port
  unsigned number = 0;
  // Reading a number drops leading zeros: "0080" becomes 80, which http then leaves out. A value
  // too large for unsigned comes back as an error, not wrapped into range.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (default_port < 0 || error != std::errc{} || end != port.data() + port.size() ||
      number > 65535 || !std::all_of(port.begin(), port.end(), is_digit)) {
    problem =
        default_port < 0 ? "a file URL has no port" : "its port is not a number from 0 to 65535";
    return false;
  }
  if (static_cast<int>(number) != default_port) out += ':' + std::to_string(number);
  return true;
}

}  // namespace

// url must not view address's own text, which is cleared before url is read.
bool page_address(std::string_view url, std::string& address, std::string& problem) {
  address.clear();
  // A browser ignores spaces and control characters round an address.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return is_control(static_cast<unsigned char>(c)); })) {
    problem = "it holds a control character";
    return false;
  }
  std::size_t colon = 0;
  if (!url.empty() && is_alpha(url.front())) {
    colon = 1;
    while (colon < url.size() && (is_alpha(url[colon]) || is_digit(url[colon]) ||
                                  url[colon] == '+' || url[colon] == '-' || url[colon] == '.')) {
      ++colon;
    }
  }
  // "page.html" stops at its end with no colon and is refused here; "localhost:8080" passes with
  // "localhost" as its scheme and is refused below.
  if (colon == 0 || colon == url.size() || url[colon] != ':') {
    problem = "it is not a URL (one that begins http://, https:// or file://)";
    return false;
  }
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
  const int default_port = scheme == "http" ? 80 : scheme == "https" ? 443 : -1;
  if (default_port < 0 && scheme != "file") {
    problem = "'" + scheme +
              ":' is no scheme a page is served by (give an http://, https:// or file:// URL)";
    return false;
  }
  // The rest up to the fragment, which the link's keys replace; a browser reads a
  // backslash there as a slash.
  std::string rest(url.substr(colon + 1, url.find('#') - colon - 1));
  // With no '?' this is the end of rest. Backslashes after a '?' stay as they are.
  const auto query = std::min(rest.find('?'), rest.size());
  std::replace(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(query), '\\', '/');
  // tail views rest, so rest must not change from here on.
  std::string_view tail = rest;
  address = scheme + "://";
  if (tail.starts_with("//")) {
    tail.remove_prefix(2);
    const auto end = std::min(tail.find_first_of("/?"), tail.size());
    if (!append_authority(address, tail.substr(0, end), default_port > 0, default_port, problem)) {
      // Userinfo may already have been appended when the host or port is refused.
      address.clear();
      return false;
    }
    tail.remove_prefix(end);
  } else if (default_port > 0) {
    problem = "it has no // before its host";
    address.clear();
    return false;
  }
  const auto path_end = std::min(tail.find('?'), tail.size());
  const std::string_view path = tail.substr(0, path_end);
  if (!path.starts_with('/')) address += '/';
  append_escaped(address, path, "\"<>`{}");
  // This slice begins with the '?' itself, which is not in the set and so is kept.
  if (path_end < tail.size()) append_escaped(address, tail.substr(path_end), "\"<>'");
  return true;
}

}  // namespace replay
