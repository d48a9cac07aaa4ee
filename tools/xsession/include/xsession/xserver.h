// A private X server for one test or benchmark run.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "xsession/process.h"

namespace xsession {

// Xvfb on a display number of its own choosing (so runs may go side by side), with a
// screen large enough for a window at twice the program's 640x480. Ready once
// constructed; stopped and reaped by the destructor.
class XServer {
 public:
  // Xvfb's own messages go to `log_path`. `screen` is the screen's size and depth as
  // Xvfb takes it ("WxHxD"); the default holds a window at twice 640x480. `options` go
  // to Xvfb as well ("-auth", FILE: only clients with a cookie of that file get in).
  explicit XServer(const std::string& log_path, const std::string& screen = "1280x1024x24",
                   const std::vector<std::string>& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return server_->pid(); }
  // A clean environment for a client of this server: DISPLAY and PATH only.
  std::vector<std::string> client_env() const;
  std::string log() const;

 private:
  std::string log_path_;
  std::unique_ptr<Child> server_;
  std::string display_;
};

}  // namespace xsession
