/*
 * Starts Xvfb, learns its display number through a pipe, and stops it at the end. The constructor
 * returns only after a number has arrived, so clients can be given client_env() straight away.
 * Both output streams of the server go to the log file, which log() reads afresh on each call.
 */
#include "xsession/xserver.h"

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace xsession {
namespace {

constexpr milliseconds server_start_timeout{15000};
constexpr milliseconds server_stop_grace{3000};
constexpr int displayfd_in_child = 3;

std::string path_env() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace

XServer::XServer(const std::string& log_path, const std::string& screen,
                 const std::vector<std::string>& extra)
    : log_path_(log_path) {
  Fd log_file(open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_file) throw std::runtime_error("cannot create " + log_path);
  Pipe ready = make_pipe();

  SpawnOptions options;
  options.argv = {"Xvfb",      "-displayfd", std::to_string(displayfd_in_child),
                  "-screen",   "0",          screen,
                  "-nolisten", "tcp",        "-noreset"};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  options.env = {path_env()};
  options.stdout_fd = log_file.get();
  options.stderr_fd = log_file.get();
  options.extra_fds = {{ready.write.get(), displayfd_in_child}};
  server_ = std::make_unique<Child>(options);
  // With the parent's write end still open, a server that died early would not show as end of
  // file, and the whole start time-out would pass.
  ready.write.reset();

  // The server writes its display number once it accepts connections; end of file
  // first means it gave up.
  std::string number;
  // The result is ignored because the newline decides: "99\n" becomes ":99", while an empty or
  // unfinished answer counts as a failed start.
  read_all(ready.read.get(), number, Clock::now() + server_start_timeout);
  const auto newline = number.find('\n');
  if (newline == std::string::npos || newline == 0) {
    // Stopping comes first because it reaps the server, which makes its exit status available for
    // the message.
    server_->stop(server_stop_grace);
    throw std::runtime_error("Xvfb did not start (" +
                             (server_->exit() ? server_->exit()->describe() : "no answer") +
                             "); its log:\n" + log());
  }
  display_ = ":" + number.substr(0, newline);
}

XServer::~XServer() {
  if (server_) server_->stop(server_stop_grace);
}

std::vector<std::string> XServer::client_env() const {
  return {"DISPLAY=" + display_, path_env()};
}

std::string XServer::log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace xsession
