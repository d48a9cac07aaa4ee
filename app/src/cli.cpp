#include "app/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

#include "platform/printable.h"

namespace app::cli {

void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Held the wrong way round, so that reading standard input and writing the
      // others fail as they would closed: "Bad file descriptor", not an empty read.
      const int null = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
      if (null >= 0 && null != fd) ::close(null);
    }
  }
}

void use_locale() {
  std::setlocale(LC_CTYPE, "");
}

namespace {

// The long options that `typed` (the text after "--", up to any '=') abbreviates,
// unless it names one exactly.
std::vector<std::string_view> meanings(std::string_view typed, const option* longs) {
  std::vector<std::string_view> found;
  for (const option* o = longs; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (name == typed) return {};
    if (name.starts_with(typed)) found.push_back(name);
  }
  return found;
}

}  // namespace

std::string getopt_problem(int result, const char* shorts, const option* longs, char** argv) {
  const std::string_view arg = optind > 0 ? argv[optind - 1] : "";
  // A short option's letter is in optopt; a long option's text is the argument itself
  // (a valid letter in optopt then means "--help=x", a value where none belongs).
  const bool long_form = arg.starts_with("--") &&
                         (optopt == 0 || optopt >= 256 || std::strchr(shorts, optopt) != nullptr);
  if (!long_form) {
    const std::string name{'-', static_cast<char>(optopt)};
    if (result == ':') return "option '" + name + "' needs a value";
    return "unknown option '" + platform::printable(name) + "'";
  }
  const std::string_view name = arg.substr(0, arg.find('='));
  const std::string shown = "'" + platform::printable(name) + "'";
  if (result == ':') return "option " + shown + " needs a value";
  if (optopt != 0 && arg.find('=') != std::string_view::npos) {
    return "option " + shown + " takes no value";
  }
  const std::vector<std::string_view> could = meanings(name.substr(2), longs);
  if (could.size() > 1) {
    std::string line = "option " + shown + " is ambiguous: it could be";
    for (std::size_t i = 0; i < could.size(); ++i) {
      line += i == 0 ? " " : i + 1 == could.size() ? " or " : ", ";
      line += "'--" + std::string(could[i]) + "'";
    }
    return line;
  }
  return "unknown option " + shown;
}

int write_text(std::FILE* out, std::string_view text, const char* program, std::FILE* err) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  int cause = errno;
  const bool flushed = std::fflush(out) == 0;
  if (cause == 0) cause = errno;
  if (written && flushed && !std::ferror(out)) return 0;
  std::fprintf(err, "%s: write error%s%s\n", program, cause != 0 ? ": " : "",
               cause != 0 ? std::strerror(cause) : "");
  return 1;
}

}  // namespace app::cli
